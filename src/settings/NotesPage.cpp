#include "settings/NotesPage.h"

#include "library/window/FileReveal.h"
#include "meeting/NoteStyleDefaults.h"
#include "platform/core/AppPaths.h"
#include "platform/core/FeatureSwitch.h"
#include "platform/core/FileSafety.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/PostedHandover.h"
#include "platform/core/UserDefaults.h"
#include "settings/SettingsHooks.h"
#include "settings/SettingsValues.h"
#include "settings/UserName.h"
#include "ui/SettingsContainers.h"
#include "ui/SettingsControlRows.h"
#include "ui/SettingsFields.h"
#include "ui/ThinScrollBar.h"
#include "vault/VaultRoom.h"
#include "vault/VaultStore.h"

#include <QThreadPool>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace brevio {

namespace {

const QString kVaultPathKey = QStringLiteral("vaultPath");

void notesChangedOnDisk() { NotificationCenter::shared().post(QLatin1String(VaultStore::kNotesChangedOnDisk)); }

}  // namespace

QString noteStyleDescription(NoteStyle style) {
  switch (style) {
    case NoteStyle::Minutes: return QStringLiteral("The full record: summary, topics, every detail with its timestamp.");
    case NoteStyle::Brief: return QStringLiteral("Decisions, next steps and open questions.");
    case NoteStyle::Client:
      return QStringLiteral("A sales or customer call: their situation, what you offered, the next step.");
    case NoteStyle::Interview:
      return QStringLiteral("A candidate conversation: background, answers, strengths, concerns.");
  }
  return {};
}

QString abbreviatingHome(const QString& path, const QString& home) {
  if (!home.isEmpty() && (path == home || path.startsWith(home + QLatin1Char('/'))))
    return QLatin1Char('~') + path.mid(home.size());
  return path;
}

NotesPage::NotesPage(QWidget* parent)
    : SettingsPage(QStringLiteral("Notes"), std::nullopt, false, parent),
      m_vaultPath(UserDefaults::standard().string(kVaultPathKey).value_or(QString())),
      m_style(storedDefaultNoteStyle()) {
  setObjectName(QStringLiteral("notesPage"));
  addSection(buildNameSection());
  addSection(buildVaultSection());
}

QWidget* NotesPage::buildNameSection() {
  auto* section = new SettingsSection(std::nullopt, this);
  m_name = new BrevioField(BrevioField::FocusSource::own, 32.0, section);
  m_name->setObjectName(QStringLiteral("userNameField"));
  m_name->lineEdit()->setPlaceholderText(QStringLiteral("Your name"));
  m_name->lineEdit()->setAccessibleName(QStringLiteral("Your name"));
  m_name->lineEdit()->setText(storedUserName());
  const auto& detect = settingsHooks().detectedUserName;
  const std::optional<QString> detected = detect ? detect() : std::nullopt;
  const QString caption = detected ? QStringLiteral("Leave empty to use ") + *detected +
                                         QStringLiteral(", the name Tavlin found on this computer.")
                                   : QStringLiteral("Leave empty and notes say \"You\".");
  m_nameRow = new SettingsFieldRow(QStringLiteral("Name"), m_name, nullptr, caption, SettingCaption::Tone::info, section);
  connect(m_name->lineEdit(), &QLineEdit::textChanged, this, [](const QString& text) { storeUserName(text); });
  connect(m_name->lineEdit(), &QLineEdit::returnPressed, this, [this] { storeUserName(m_name->lineEdit()->text()); });
  section->addRow(m_nameRow);

  if (featureSwitch(FeatureSwitch::NoteStyles, true)) {
    m_styleMenu = new SettingsMenuLabel(noteStyleDisplayName(m_style), section);
    m_styleMenu->setObjectName(QStringLiteral("noteStylePicker"));
    auto* menu = new QMenu(m_styleMenu);
    for (NoteStyle style : allNoteStyles())
      menu->addAction(noteStyleDisplayName(style), this, [this, style] { chooseNoteStyle(style); });
    m_styleMenu->setMenu(menu);
    m_styleRow = new SettingsPickerRow(QStringLiteral("Note style"), noteStyleDescription(m_style), m_styleMenu, section);
    section->addRow(m_styleRow);

    m_instructions = new QPlainTextEdit(section);
    scrollWithThinBar(m_instructions);
    m_instructions->setObjectName(QStringLiteral("noteInstructionsField"));
    m_instructions->setPlainText(noteCustomInstructions());
    connect(m_instructions, &QPlainTextEdit::textChanged, this,
            [this] { setNoteCustomInstructions(m_instructions->toPlainText()); });
    section->addRow(new SettingsTextAreaRow(QStringLiteral("Instructions"), m_instructions,
                                            QStringLiteral("Applied to every note. Example: keep it under 200 words."),
                                            section));
  }
  return section;
}

void NotesPage::chooseNoteStyle(NoteStyle style) {
  m_style = style;
  m_styleMenu->setValue(noteStyleDisplayName(style));
  if (m_styleRow->findChild<SettingCaption*>()) m_styleRow->findChild<SettingCaption*>()->setText(noteStyleDescription(style));
  setStoredDefaultNoteStyle(style);
}

QWidget* NotesPage::buildVaultSection() {
  auto* section = new SettingsSection(QStringLiteral("Vault"), this);
  m_locationHost = new QWidget(section);
  auto* layout = new QVBoxLayout(m_locationHost);
  layout->setContentsMargins(0, 0, 0, 0);
  section->addRow(m_locationHost);
  m_missing = VaultStore::missingKnownVaults();
  rebuildLocation();
  return section;
}

void NotesPage::rebuildLocation() {
  const QString home = QDir::homePath();
  const QString root = VaultStore::vaultRoot();
  const QString path = m_vaultPath.isEmpty() ? QStringLiteral("~/vault (default)") : abbreviatingHome(m_vaultPath, home);
  m_vaultMenu = new QMenu();
  m_vaultMenu->addAction(QStringLiteral("Copy path"), this, [this] { copyVaultPath(); });
  m_vaultMenu->addAction(QStringLiteral("Show in Files"), this, [this] { revealVaultFolder(); });
  if (!m_vaultPath.isEmpty()) {
    m_vaultMenu->addSeparator();
    m_vaultMenu->addAction(QStringLiteral("Reset to ~/vault"), this, [this] { resetVaultFolder(); });
  }
  if (!m_missing.isEmpty()) {
    m_vaultMenu->addSeparator();
    m_vaultMenu->addAction(QStringLiteral("Forget missing folders…"), this, [this] { askToForgetMissingVaults(); });
  }
  auto* row = new SettingsLocationRow(QFileInfo(root).fileName(), path,
                                      QStringLiteral("Notes are saved here as Markdown and committed to git."),
                                      QStringLiteral("Choose folder"), [this] { chooseVaultFolder(); }, m_vaultMenu,
                                      m_locationHost);
  m_vaultMenu->setParent(row, Qt::Popup);
  if (m_location) {
    m_location->hide();
    m_location->deleteLater();
  }
  m_location = row;
  m_locationHost->layout()->addWidget(row);
  refreshFolderProblem();
}

void NotesPage::refreshFolderProblem() {
  // The folder is made here when it is missing, as by every writer (and
  // not made, as by none, when it held notes that are gone): what the page
  // says is what the next note meets.
  const QString problem = openVaultRoom(VaultStore::vaultRoot()).problem;
  if (problem.isEmpty()) {
    if (m_folderProblem) {
      m_folderProblem->hide();
      m_folderProblem->deleteLater();
    }
    m_folderProblem = nullptr;
    return;
  }
  if (!m_folderProblem) {
    m_folderProblem = new SettingCaption(problem, SettingCaption::Tone::warning, false, m_locationHost);
    m_folderProblem->setObjectName(QStringLiteral("notesFolderProblem"));
    m_folderProblem->setWordWrap(true);
    // Clear of the section's lower edge, as the row's own caption is.
    m_folderProblem->setContentsMargins(0, 0, 0, 10);
    m_locationHost->layout()->addWidget(m_folderProblem);
  }
  m_folderProblem->setText(problem);
  // Below the row, which is made again after every choice.
  m_locationHost->layout()->removeWidget(m_folderProblem);
  m_locationHost->layout()->addWidget(m_folderProblem);
}

void NotesPage::showEvent(QShowEvent* event) {
  SettingsPage::showEvent(event);
  refreshFolderProblem();
}

void NotesPage::showAlert(QMessageBox* alert) {
  if (m_alert) m_alert->deleteLater();
  m_alert = alert;
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->open();
}

void NotesPage::chooseVaultFolder() {
  const auto& choose = settingsHooks().chooseFolder;
  if (!choose) return;
  const std::optional<QString> folder = choose(this);
  if (!folder || folder->isEmpty()) return;
  if (const std::optional<QString> warning = syncingFolderWarning(*folder, QDir::homePath())) {
    m_pending = PendingVault{*folder, *warning};
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Sync can damage notes here"), *warning,
                                  QMessageBox::NoButton, this);
    QPushButton* use = alert->addButton(QStringLiteral("Use anyway"), QMessageBox::AcceptRole);
    alert->addButton(QStringLiteral("Choose another"), QMessageBox::RejectRole);
    connect(alert, &QMessageBox::finished, this, [this, alert, use] {
      if (alert->clickedButton() == use) usePendingVault();
      else if (alert->clickedButton()) chooseAnotherVault();
      else m_pending.reset();
    });
    showAlert(alert);
    return;
  }
  applyVaultFolder(*folder);
}

void NotesPage::applyVaultFolder(const QString& folder) {
  if (const std::optional<QString> problem = notesFolderProblem(folder, appDataFolder())) {
    showAlert(new QMessageBox(QMessageBox::Warning, QStringLiteral("Tavlin can't keep notes there"), *problem,
                              QMessageBox::Ok, this));
    return;
  }
  m_vaultPath = folder;
  UserDefaults::standard().set(kVaultPathKey, folder);
  VaultStore::recordPickedVault(folder);
  const QString meetings = QDir(folder).filePath(QStringLiteral("meetings"));
  // Permissions of a large folder take a while; nothing waits for them.
  QThreadPool::globalInstance()->start(handedOver([meetings] { restrictToOwner(meetings); }));
  m_missing = VaultStore::missingKnownVaults();
  rebuildLocation();
  notesChangedOnDisk();
}

void NotesPage::usePendingVault() {
  if (m_pending) {
    const QString folder = m_pending->folder;
    m_pending.reset();
    applyVaultFolder(folder);
  }
  m_pending.reset();
}

void NotesPage::chooseAnotherVault() {
  m_pending.reset();
  QTimer::singleShot(0, this, [this] { chooseVaultFolder(); });
}

void NotesPage::copyVaultPath() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(VaultStore::vaultRoot());
}

void NotesPage::revealVaultFolder() {
  if (const std::optional<QString> absence = notesFolderAbsence(VaultStore::vaultRoot(), QDir::homePath())) {
    failureShownBeside(window())(*absence);
    return;
  }
  if (const auto& reveal = settingsHooks().revealFile) reveal(VaultStore::vaultRoot());
  else revealInFileManager(VaultStore::vaultRoot(), failureShownBeside(window()));
}

void NotesPage::resetVaultFolder() {
  m_vaultPath.clear();
  UserDefaults::standard().remove(kVaultPathKey);
  VaultStore::recordPickedVault(VaultStore::vaultRoot());
  m_missing = VaultStore::missingKnownVaults();
  rebuildLocation();
  notesChangedOnDisk();
}

void NotesPage::askToForgetMissingVaults() {
  m_missing = VaultStore::missingKnownVaults();
  if (m_missing.isEmpty()) {
    rebuildLocation();
    return;
  }
  auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Forget folders Tavlin can't find?"),
                                forgetMissingMessage(), QMessageBox::NoButton, this);
  QPushButton* forget = alert->addButton(QStringLiteral("Forget"), QMessageBox::DestructiveRole);
  alert->addButton(QMessageBox::Cancel);
  connect(alert, &QMessageBox::finished, this, [this, alert, forget] {
    if (alert->clickedButton() == forget) forgetMissingVaults();
  });
  showAlert(alert);
}

void NotesPage::forgetMissingVaults() {
  m_missing = VaultStore::forgetKnownVaults(m_missing);
  rebuildLocation();
}

QString NotesPage::forgetMissingMessage() const {
  QStringList lines;
  for (const QString& path : m_missing) lines << abbreviatingHome(path, QDir::homePath());
  return lines.join(QLatin1Char('\n')) +
         QStringLiteral("\n\nIf one is on a drive that is just unplugged, cancel and plug it in. Recordings whose notes "
                        "lived only there will be deleted.");
}

}  // namespace brevio
