#include "settings/devices/DevicesSettingsForm.h"

#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"
#include "settings/SettingsHooks.h"
#include "settings/SettingsWidgets.h"
#include "settings/devices/PairingCard.h"
#include "settings/team/RecoveryKitPdf.h"
#include "settings/team/RecoveryKitStep.h"
#include "settings/team/TeamServiceField.h"
#include "team/TeamSyncAPI.h"
#include "ui/Icon.h"
#include "ui/SettingsContainers.h"
#include "ui/SettingsControlRows.h"
#include "ui/SettingsFields.h"
#include "ui/ThinScrollBar.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace brevio {

namespace {

// The settings sheet's close button sits 12 points in from its corner and is
// 28 wide: the tab's header keeps this much more room at its right.
constexpr int kCloseButtonClearance = 24;

// Wrapped texts get the height their lines need at the sheet's width.
void fitWrappedTexts(QWidget* card) {
  for (QLabel* label : card->findChildren<QLabel*>())
    if (label->wordWrap()) label->setMinimumHeight(label->heightForWidth(card->width() - 48));
}

QWidget* sheetCard(int width) {
  QWidget* card = sheetSurface(12);
  card->setObjectName(QStringLiteral("devicesSheet"));
  card->setFixedWidth(width);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(24, 22, 24, 20);
  layout->setSpacing(12);
  return card;
}

}  // namespace

void openIPhoneAppPage() {
  const std::optional<QUrl> page = iPhoneAppPage();
  if (page && settingsHooks().openUrl) settingsHooks().openUrl(*page);
}

DevicesSettingsForm::DevicesSettingsForm(std::unique_ptr<DevicesSettingsModel> model, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)) {
  setObjectName(QStringLiteral("devicesSettingsForm"));
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  connect(m_model.get(), &DevicesSettingsModel::changed, this, &DevicesSettingsForm::scheduleRebuild);
  rebuild();
}

DevicesSettingsForm::~DevicesSettingsForm() {
  if (m_model) m_model->stopPairing();
}

void DevicesSettingsForm::followServiceAddress(std::function<std::unique_ptr<DevicesSettingsModel>()> modelForAddress) {
  m_modelForAddress = std::move(modelForAddress);
  connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString& key) {
    if (key == QLatin1String(TeamSyncAPI::kBaseURLKey) && m_modelForAddress) adoptModel(m_modelForAddress());
  });
}

void DevicesSettingsForm::adoptModel(std::unique_ptr<DevicesSettingsModel> model) {
  m_model->stopPairing();
  disconnect(m_model.get(), nullptr, this, nullptr);
  // The pairing card and the kit gate look at the old model: they go first.
  retireWidget(m_overlay);
  m_card = nullptr;
  m_kitChecked = false;
  m_wasPairing = false;
  // Tasks of the old model still running end when it is gone.
  m_model.swap(model);
  model.release()->deleteLater();
  connect(m_model.get(), &DevicesSettingsModel::changed, this, &DevicesSettingsForm::scheduleRebuild);
  rebuild();
  run(m_model->reloadForNewAddress());
}

QWidget* DevicesSettingsForm::buildServiceField() {
  auto* field = new TeamServiceField(QStringLiteral("Phones connect through the same team service as the Team tab: "
                                                    "enter its address here, starting with https://."));
  field->setFixedWidth(480);
  return field;
}

SettingCaption* DevicesSettingsForm::addCentredWarning(QVBoxLayout* layout, const QString& text) {
  auto* caption = new SettingCaption(text, SettingCaption::Tone::warning, true);
  caption->setFixedWidth(360);
  caption->setMinimumHeight(caption->heightForWidth(360));
  layout->addWidget(caption, 0, Qt::AlignHCenter);
  return caption;
}

void DevicesSettingsForm::endWithServiceField(QVBoxLayout* layout) {
  layout->addSpacing(8);
  layout->addWidget(buildServiceField(), 0, Qt::AlignHCenter);
  layout->addStretch();
}

QString DevicesSettingsForm::countText(int phones) {
  if (phones == 0) return QStringLiteral("No phone connected yet");
  if (phones == 1) return QStringLiteral("1 device connected");
  return QStringLiteral("%1 devices connected").arg(phones);
}

void DevicesSettingsForm::run(QCoro::Task<void> task) { QCoro::connect(std::move(task), this, [] {}); }

void DevicesSettingsForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  run(m_model->reload());
}

void DevicesSettingsForm::scheduleRebuild() {
  if (m_rebuildQueued) return;
  m_rebuildQueued = true;
  QTimer::singleShot(0, this, [this] {
    m_rebuildQueued = false;
    // Leaving the pairing card by any means ends the pairing.
    if (m_wasPairing && !m_model->showingPairing()) m_model->stopPairing();
    m_wasPairing = m_model->showingPairing();
    if (screenKey() != m_builtKey) rebuild();
  });
}

QString DevicesSettingsForm::screenKey() const {
  const DevicesSettingsModel& model = *m_model;
  QStringList key{model.otherService().value_or(QString()), QString::number(model.pairedAPhone()),
                  QString::number(model.loading()), QString::number(model.busy()), model.failure().value_or(QString()),
                  QString::number(model.showingKit()), QString::number(model.showingPairing()),
                  model.kit() ? model.kit()->key : QString(), model.revokeTarget() ? model.revokeTarget()->deviceId : QString(),
                  QString::number(model.notesGrant().live), QString::number(model.notesGrant().changed),
                  model.notesGrant().recipient,
                  syncedLine(model.syncStatus(), Clock::shared().now()).value_or(QString()),
                  oversizeLine(model.syncStatus()).value_or(QString()),
                  setAsideLine(model.syncStatus()).value_or(QString()),
                  syncProblemLine(model.syncStatus()).value_or(QString())};
  for (const TeamDevice& device : model.devices()) key.append(device.deviceId + device.name);
  return key.join(QLatin1Char('|'));
}

void DevicesSettingsForm::rebuild() {
  m_builtKey = screenKey();
  retireWidget(m_screen);
  if (m_model->otherService())
    m_screen = buildOtherService();
  else
    m_screen = m_model->devices().isEmpty() && !m_model->loading() ? buildEmpty() : buildList();
  m_layout->addWidget(m_screen);
  // The pairing card follows the model itself; it is kept while it shows.
  const bool keepCard = m_card && m_model->showingPairing() && m_overlay;
  if (!keepCard) {
    retireWidget(m_overlay);
    m_overlay = buildOverlay();
  }
  coverPane(this, m_overlay);
}

void DevicesSettingsForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (m_overlay) m_overlay->setGeometry(rect());
}

QWidget* DevicesSettingsForm::buildEmpty() {
  auto* screen = new QWidget;
  auto* layout = new QVBoxLayout(screen);
  layout->setSpacing(10);
  layout->addStretch();
  auto* glyph = new Icon(AppIcon::users, 28, [](const QWidget* w) { return w->palette().color(QPalette::PlaceholderText); });
  layout->addWidget(glyph, 0, Qt::AlignHCenter);
  auto* title = settingsText(QStringLiteral("Your iPhone"), 16, false, nullptr, true);
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title, 0, Qt::AlignHCenter);
  auto* line = settingsText(QStringLiteral("Read and capture notes on iPhone. Notes sync with end-to-end encryption."), 13,
                            true);
  line->setAlignment(Qt::AlignCenter);
  line->setFixedWidth(364);
  line->setMinimumHeight(line->heightForWidth(364));
  layout->addWidget(line, 0, Qt::AlignHCenter);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch();
  if (iPhoneAppPage()) {
    auto* getApp = new SettingsSecondaryButton(QStringLiteral("Get Tavlin for iPhone"), true, false, openIPhoneAppPage);
    getApp->setObjectName(QStringLiteral("devicesGetApp"));
    buttons->addWidget(getApp);
  }
  auto* connectButton = new SettingsPrimaryButton(QStringLiteral("Connect iPhone"), !m_model->busy(),
                                                  [this] { run(m_model->connectPhone()); });
  connectButton->setObjectName(QStringLiteral("devicesConnect"));
  buttons->addWidget(connectButton);
  buttons->addStretch();
  layout->addLayout(buttons);
  // A pass that sent nothing (refused keys, a locked keyring) is told here
  // too: the space exists before any phone does.
  const std::optional<QString> warning = m_model->failure() ? m_model->failure() : syncProblemLine(m_model->syncStatus());
  if (warning) addCentredWarning(layout, *warning)->setObjectName(QStringLiteral("devicesFailure"));
  endWithServiceField(layout);
  return screen;
}

// The space's sign-in stays with the service that made it: the person names
// that service again, or starts over at the new one.
QWidget* DevicesSettingsForm::buildOtherService() {
  auto* screen = new QWidget;
  auto* layout = new QVBoxLayout(screen);
  layout->setSpacing(10);
  layout->addStretch();
  // A computer that never let a phone in has no phones to keep.
  const bool phones = m_model->pairedAPhone();
  auto* title = settingsText(phones ? QStringLiteral("Your phones are with another team service")
                                    : QStringLiteral("Phone pairing is with another team service"),
                             16, false, nullptr, true);
  title->setAlignment(Qt::AlignCenter);
  // As tall as all its lines: the title wraps at this width.
  title->setFixedWidth(400);
  title->setMinimumHeight(title->heightForWidth(400));
  layout->addWidget(title, 0, Qt::AlignHCenter);
  const QString sentence =
      phones ? QStringLiteral("This computer's personal space was set up with the team service at %1, so Tavlin sends "
                              "its sign-in to no other address. To keep your phones, set Team service back to %1. To "
                              "use the new address, start over: your phones then connect again there.")
             : QStringLiteral("This computer's personal space was set up with the team service at %1, so Tavlin sends "
                              "its sign-in to no other address. Set Team service back to %1, or start over to connect "
                              "phones through the new address.");
  auto* line = settingsText(sentence.arg(*m_model->otherService()), 13, true);
  line->setObjectName(QStringLiteral("devicesOtherService"));
  line->setAlignment(Qt::AlignCenter);
  line->setFixedWidth(400);
  line->setMinimumHeight(line->heightForWidth(400));
  layout->addWidget(line, 0, Qt::AlignHCenter);
  auto* startOver = new SettingsSecondaryButton(QStringLiteral("Start over here"), !m_model->busy(), false,
                                                [this] { run(m_model->startOverHere()); });
  startOver->setObjectName(QStringLiteral("devicesStartOver"));
  layout->addWidget(startOver, 0, Qt::AlignHCenter);
  if (m_model->failure()) addCentredWarning(layout, *m_model->failure());
  endWithServiceField(layout);
  return screen;
}

QWidget* DevicesSettingsForm::buildList() {
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scrollWithThinBar(scroll);
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(28, 24, 28, 24);
  layout->setSpacing(10);
  auto* header = new QHBoxLayout;
  header->addWidget(settingsText(QStringLiteral("iPhone"), 22, false, nullptr, true));
  header->addStretch();
  const QList<TeamDevice> phones = m_model->phones();
  auto* another = new SettingsSecondaryButton(phones.isEmpty() ? QStringLiteral("Connect iPhone") : QStringLiteral("Connect another"),
                                              !m_model->busy(), false, [this] { run(m_model->connectPhone()); });
  another->setObjectName(QStringLiteral("devicesConnectAnother"));
  header->addWidget(another);
  // Clear of the settings sheet's close button in the corner above.
  header->setContentsMargins(0, 0, kCloseButtonClearance, 0);
  layout->addLayout(header);
  const QString status = syncedLine(m_model->syncStatus(), Clock::shared().now()).value_or(countText(int(phones.size())));
  auto* statusLine = settingsText((phones.isEmpty() ? QStringLiteral("○ ") : QStringLiteral("● ")) + status, 12, phones.isEmpty());
  statusLine->setObjectName(QStringLiteral("devicesStatus"));
  if (!phones.isEmpty()) statusLine->setStyleSheet(QStringLiteral("color: rgb(40, 160, 70);"));
  layout->addWidget(statusLine);
  if (const auto oversize = oversizeLine(m_model->syncStatus()))
    layout->addWidget(new SettingCaption(*oversize, SettingCaption::Tone::warning));
  if (const auto problem = syncProblemLine(m_model->syncStatus()))
    layout->addWidget(new SettingCaption(*problem, SettingCaption::Tone::warning));
  if (const auto setAside = setAsideLine(m_model->syncStatus()))
    layout->addWidget(new SettingCaption(*setAside, SettingCaption::Tone::warning));
  auto* rows = new SettingsRows;
  for (const TeamDevice& phone : phones) {
    auto* disconnectButton = new SettingsSecondaryButton(QStringLiteral("Disconnect"), true, false,
                                                         [this, phone] { m_model->setRevokeTarget(phone); });
    disconnectButton->setObjectName(QStringLiteral("devicesDisconnect"));
    rows->addRow(new SettingsListRow(std::nullopt, phone.name, std::nullopt, new QWidget, disconnectButton));
  }
  const auto& grant = m_model->notesGrant();
  std::optional<QString> description;
  SettingCaption::Tone tone = SettingCaption::Tone::info;
  if (grant.changed) {
    description = QStringLiteral("AI changed") + (grant.recipient.isEmpty() ? QString() : QStringLiteral(" to ") + grant.recipient) +
                  QStringLiteral(", turn on again");
    tone = SettingCaption::Tone::warning;
  } else if (!grant.recipient.isEmpty()) {
    description = QStringLiteral("This computer sends the transcript to ") + grant.recipient + QStringLiteral(".");
  }
  auto* notes = new SettingsToggleRow(QStringLiteral("Notes for iPhone recordings"), description, tone, grant.live);
  notes->setObjectName(QStringLiteral("devicesNotesSwitch"));
  connect(notes, &SettingsToggleRow::toggled, this, [this](bool on) { m_model->setIPhoneNotes(on); });
  rows->addRow(notes);
  layout->addWidget(new SettingsCard(rows));
  if (m_model->failure()) {
    auto* caption = new SettingCaption(*m_model->failure(), SettingCaption::Tone::warning);
    caption->setObjectName(QStringLiteral("devicesFailure"));
    layout->addWidget(caption);
  }
  // Another address would leave the connected phones behind.
  if (phones.isEmpty()) layout->addWidget(buildServiceField(), 0, Qt::AlignLeft);
  layout->addStretch();
  scroll->setWidget(content);
  return scroll;
}

QWidget* DevicesSettingsForm::buildOverlay() {
  m_card = nullptr;
  if (m_model->showingKit() && m_model->kit())
    return dimmedOverlay(buildKitGate(), QStringLiteral("devicesOverlay"), [this] {
      m_kitChecked = false;
      m_model->closeKitGate();
    });
  if (m_model->showingPairing()) {
    const auto close = [this] { m_model->setShowingPairing(false); };
    m_card = new PairingCard(m_model.get(), iPhoneAppPage() ? QStringLiteral("Get Tavlin for iPhone") : QString(), close,
                             close, openIPhoneAppPage);
    return dimmedOverlay(m_card, QStringLiteral("devicesOverlay"), close);
  }
  if (m_model->revokeTarget()) return dimmedOverlay(buildConfirm(), QStringLiteral("devicesOverlay"));
  return nullptr;
}

QWidget* DevicesSettingsForm::buildKitGate() {
  auto* step = new RecoveryKitStep(*m_model->kit(), QStringLiteral("Before you connect a phone"),
                                   QStringLiteral("This is the only way back into your notes if every computer is lost. "
                                                  "Tavlin cannot recover it for you."),
                                   RecoveryKitVocabulary::personal, [this] {
                                     m_kitChecked = false;
                                     run(m_model->confirmRecoveryKit());
                                   });
  step->confirmButton()->setObjectName(QStringLiteral("devicesKitDone"));
  step->tick()->setObjectName(QStringLiteral("devicesKitSaved"));
  // A redrawn pane keeps the user's tick.
  step->setChecked(m_kitChecked);
  connect(step, &RecoveryKitStep::checkedChanged, this, [this](bool checked) { m_kitChecked = checked; });
  QWidget* card = sheetCard(SheetFrame::kWidth);
  card->layout()->setContentsMargins(0, 0, 0, 0);
  card->layout()->addWidget(step);
  SheetFrame::fitWrappedTexts(card);
  return card;
}

QWidget* DevicesSettingsForm::buildConfirm() {
  const TeamDevice target = *m_model->revokeTarget();
  QWidget* card = sheetCard(400);
  auto* layout = static_cast<QVBoxLayout*>(card->layout());
  layout->addWidget(settingsText(QStringLiteral("Disconnect ") + target.name + QStringLiteral("?"), 17, false, nullptr, true));
  layout->addWidget(settingsText(QStringLiteral("It stops receiving anything new. Notes already on it stay on it, and you "
                                                "can connect it again later."),
                                 13, true));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new SettingsSecondaryButton(QStringLiteral("Cancel"), true, false,
                                             [this] { m_model->setRevokeTarget(std::nullopt); });
  markCancelsSheet(cancel);
  buttons->addWidget(cancel);
  auto* confirm = new SettingsPrimaryButton(QStringLiteral("Disconnect"), true, [this] {
    const auto device = m_model->revokeTarget();
    if (!device) return;
    m_model->setRevokeTarget(std::nullopt);
    run(m_model->disconnect(*device));
  });
  confirm->setObjectName(QStringLiteral("devicesConfirmDisconnect"));
  buttons->addWidget(confirm);
  layout->addLayout(buttons);
  fitWrappedTexts(card);
  return card;
}

}  // namespace brevio
