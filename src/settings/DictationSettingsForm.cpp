#include "settings/DictationSettingsForm.h"

#include "dictation/DictationHistory.h"
#include "dictation/settings/DictationKeyField.h"
#include "dictation/settings/DictationSettings.h"
#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"
#include "settings/DictationAppLists.h"
#include "ui/CheckboxMark.h"
#include "ui/RoundIconButton.h"
#include "ui/SettingsControlRows.h"
#include "ui/Theme.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace brevio {

namespace {

UserDefaults& defaults() { return UserDefaults::standard(); }

bool storedBool(const char* key) { return defaults().value(QLatin1String(key)).toBool(); }

constexpr char kEnabledKey[] = "dictationM1Enabled";
constexpr char kCleanupKey[] = "dictationCleanup";

const AudioInputDevice* selectedDevice(const DictationFormState& state) {
  if (!state.dictationInputUID) return nullptr;
  for (const AudioInputDevice& device : state.inputDevices)
    if (device.uid == *state.dictationInputUID) return &device;
  return nullptr;
}

// One recent dictation: its text on one line, when, and a copy button that
// says "Copied" for 1.2 s after each press.
class RecentDictationRow : public QWidget {
 public:
  RecentDictationRow(const DictationHistory::Entry& entry, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("recentDictation"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    RoundIconButtonOptions options;
    options.size = 28;
    options.fill = Theme::ink07();
    options.hairline = true;
    options.help = QStringLiteral("Copy to the clipboard");
    const QUuid id = entry.id;
    m_copy = new RoundIconButton(options, QStringLiteral("Copy this dictation"), [this, id] { copy(id); },
                                 copyGlyph(), this);
    m_copy->setObjectName(QStringLiteral("copyDictation"));
    layout->addWidget(new SettingsListRow(std::nullopt, recentDictationTitle(entry.text),
                                          briefRelativeTime(entry.recordedAt, Clock::shared().now()), nullptr, m_copy,
                                          this));
  }

 private:
  ButtonLabel copyGlyph() {
    return iconLabel(AppIcon::copy, 16, [this] { return Theme::primaryLabel(this, 0.85); });
  }

  void copy(const QUuid& id) {
    DictationHistory::shared().copy(id);
    showCopied(true);
    // Each press resets the mark at its own time, as the earliest one ends it.
    QPointer<RecentDictationRow> self(this);
    m_resets.push_back(Clock::shared().schedule(Milliseconds(1200), [self] {
      if (self) self->showCopied(false);
    }));
  }

  void showCopied(bool copied) {
    RoundIconButtonOptions options = m_copy->options();
    options.help = copied ? QStringLiteral("Copied") : QStringLiteral("Copy to the clipboard");
    m_copy->setOptions(options);
    m_copy->setAccessibleName(copied ? QStringLiteral("Copied") : QStringLiteral("Copy this dictation"));
    m_copy->setGlyph(copied ? checkLabel() : copyGlyph());
  }

  ButtonLabel checkLabel() {
    return iconLabel(AppIcon::checkBold, 16, [] { return QColor(QStringLiteral("#34c759")); });
  }

  RoundIconButton* m_copy;
  std::vector<std::unique_ptr<ClockTimer>> m_resets;
};

}  // namespace

DictationFormState DictationFormState::stored() {
  DictationFormState state;
  state.enabled = storedBool(kEnabledKey);
  state.key = DictationKey::current();
  state.cleanup = dictationCleanupEnabled();
  state.blocked = dictationBlockedApps();
  state.autoSend = dictationAutoSendApps();
  state.dictationInputUID = AudioInputDevices::storedChoice(QLatin1String(kDictationInputDeviceKey));
  state.didSetUp = storedBool(kDictationDidSetUpKey);
  return state;
}

SettingsRowText dictationKeyRowText(const DictationFormState& state) {
  if (state.keyRejection) return {*state.keyRejection, true};
  return {QStringLiteral("Hold to dictate. Double-tap or press Space while holding for hands-free; Esc cancels."), false};
}

SettingsRowText dictationMicrophoneText(const DictationFormState& state) {
  if (!state.dictationInputUID)
    return {QStringLiteral("Uses your system input, but switches to the built-in mic when that input is Bluetooth."),
            false};
  if (selectedDevice(state)) return {QStringLiteral("Dictation always uses this microphone."), false};
  return {QStringLiteral("That microphone isn't connected. Tavlin uses the system default until it's back."), true};
}

QString dictationMicrophoneMenuLabel(const DictationFormState& state) {
  if (!state.dictationInputUID) return QStringLiteral("Automatic");
  if (const AudioInputDevice* device = selectedDevice(state)) return device->name;
  return QStringLiteral("Not connected");
}

std::optional<QString> dictationEnableFailureText(const std::optional<DictationController::EnableFailure>& failure) {
  if (!failure) return std::nullopt;
  if (failure->kind == DictationController::EnableFailure::Kind::accessibilityDenied)
    return QStringLiteral("Tavlin doesn't have Accessibility yet, so it can't listen for your dictation key.");
  // The key layer says what the desktop refused and what to do about it.
  if (!failure->message.isEmpty()) return failure->message;
  return QStringLiteral("The desktop refused the keyboard listener. Restart Tavlin and try again.");
}

DictationAppListTexts dictationAppListTexts(DictationAppList list, bool empty) {
  if (list == DictationAppList::autoSend)
    return {empty ? QStringLiteral("Send right after dictating") : QStringLiteral("Add another app"),
            empty ? QStringLiteral("Pick an app and Tavlin sends the text as soon as it is in.")
                  : QStringLiteral("Tavlin presses the send key as soon as the text is in."),
            QStringLiteral("Add"),
            QStringLiteral("Choose an app to send from"),
            QStringLiteral("Stop auto send in "),
            QStringLiteral("Return")};
  return {empty ? QStringLiteral("Block an app") : QStringLiteral("Block another app"),
          empty ? QStringLiteral("Nothing blocked yet, the key works everywhere.")
                : QStringLiteral("The key is ignored while any of these is frontmost."),
          QStringLiteral("Block"),
          QStringLiteral("Choose an app to block"),
          QStringLiteral("Allow in "),
          std::nullopt};
}

QString recentDictationTitle(const QString& text) {
  QString line = text;
  line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\t'), QLatin1Char(' '));
  return line.trimmed();
}

QString briefRelativeTime(const QDateTime& then, const QDateTime& now) {
  const qint64 seconds = then.secsTo(now);
  const bool future = seconds < 0;
  const qint64 span = future ? -seconds : seconds;
  auto told = [future](qint64 count, const QString& unit) {
    const QString amount = QString::number(count) + QLatin1Char(' ') + unit;
    return future ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
  };
  if (span < 60) return told(span, QStringLiteral("sec."));
  if (span < 3600) return told(span / 60, QStringLiteral("min."));
  if (span < 86400) return told(span / 3600, QStringLiteral("hr."));
  if (span < 7 * 86400) return told(span / 86400, span / 86400 == 1 ? QStringLiteral("day") : QStringLiteral("days"));
  if (span < 30 * 86400) return told(span / (7 * 86400), QStringLiteral("wk."));
  if (span < 365 * 86400) return told(span / (30 * 86400), QStringLiteral("mo."));
  return told(span / (365 * 86400), QStringLiteral("yr."));
}

DictationSettingsForm::DictationSettingsForm(QWidget* parent)
    : SettingsSectionStack(parent), m_state(DictationFormState::stored()) {
  setObjectName(QStringLiteral("dictationSettings"));
  addSection(buildSwitchSection());
  addSection(buildKeySection());
  m_autoSendSlot = new QWidget(this);
  new QVBoxLayout(m_autoSendSlot);
  m_autoSendSlot->layout()->setContentsMargins(0, 0, 0, 0);
  addSection(m_autoSendSlot);
  m_recentSlot = new QWidget(this);
  new QVBoxLayout(m_recentSlot);
  m_recentSlot->layout()->setContentsMargins(0, 0, 0, 0);
  addSection(m_recentSlot);
  addSection(buildCleanupSection());
  m_blockedSlot = new QWidget(this);
  new QVBoxLayout(m_blockedSlot);
  m_blockedSlot->layout()->setContentsMargins(0, 0, 0, 0);
  addSection(m_blockedSlot);
  addStretch();
  refreshAppLists();
  refreshRecent();
  connect(&DictationHistory::shared(), &DictationHistory::entriesChanged, this, &DictationSettingsForm::refreshRecent);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) reloadFromDefaults();
  });
  readDevices();
  refreshMicrophone();
}

QWidget* DictationSettingsForm::buildSwitchSection() {
  auto* section = new SettingsSection(std::nullopt, this);
  m_enabledRow = new SettingsToggleRow(QStringLiteral("Hold a key to dictate anywhere"), QString(),
                                       SettingCaption::Tone::warning, m_state.enabled, true, nullptr, section);
  m_enabledRow->setObjectName(QStringLiteral("dictationSwitch"));
  connect(m_enabledRow, &SettingsToggleRow::toggled, this, &DictationSettingsForm::switchChanged);
  section->addRow(m_enabledRow);
  refreshSwitch();
  return section;
}

QWidget* DictationSettingsForm::buildKeySection() {
  auto* section = new SettingsSection(QStringLiteral("Key and microphone"), this);
  m_keyField = new DictationKeyField(m_state.key, section);
  connect(m_keyField, &DictationKeyField::recorded, this, &DictationSettingsForm::keyRecorded);
  connect(m_keyField, &DictationKeyField::rejected, this, [this](const QString& reason) {
    m_state.keyRejection = reason;
    refreshKey();
  });
  m_keyRow = new SettingsControlRow({QStringLiteral("Key"), QString()}, m_keyField, section);
  section->addRow(m_keyRow);
  m_micMenu = new SettingsMenuLabel(QStringLiteral("Automatic"), section);
  m_micMenu->setObjectName(QStringLiteral("dictationMicrophoneMenu"));
  m_micMenu->setMenu(new QMenu(m_micMenu));
  m_micRow = new SettingsControlRow({QStringLiteral("Dictation microphone"), QString()}, m_micMenu, section);
  section->addRow(m_micRow);
  refreshKey();
  return section;
}

QWidget* DictationSettingsForm::buildAppListSection(DictationAppList list) {
  const bool autoSend = list == DictationAppList::autoSend;
  const QStringList& ids = autoSend ? m_state.autoSend : m_state.blocked;
  const DictationAppListTexts texts = dictationAppListTexts(list, ids.isEmpty());
  auto* section =
      new SettingsSection(autoSend ? QStringLiteral("Auto send") : QStringLiteral("Disable dictation in these apps"));
  for (const QString& id : ids) {
    section->addRow(new AppListRow(id, texts.detail, texts.removePrefix + appDisplayName(id), [this, id, autoSend] {
      // Later, so the row that was clicked is not deleted under its own click.
      QMetaObject::invokeMethod(this, [this, id, autoSend] {
        if (autoSend) {
          removeDictationAutoSendApp(id);
          m_state.autoSend = dictationAutoSendApps();
        } else {
          removeDictationBlockedApp(id);
          m_state.blocked = dictationBlockedApps();
        }
        refreshAppLists();
      }, Qt::QueuedConnection);
    }));
  }
  auto* add = new AddAppMenu(texts.panelPrompt, texts.panelMessage, [this, autoSend](const QString& id) {
    QMetaObject::invokeMethod(this, [this, id, autoSend] {
      if (autoSend) {
        addDictationAutoSendApp(id);
        m_state.autoSend = dictationAutoSendApps();
      } else {
        addDictationBlockedApp(id);
        m_state.blocked = dictationBlockedApps();
      }
      refreshAppLists();
    }, Qt::QueuedConnection);
  });
  add->setObjectName(autoSend ? QStringLiteral("addAutoSendApp") : QStringLiteral("addBlockedApp"));
  section->addRow(new SettingsControlRow({texts.addTitle, texts.addDescription}, add, section));
  return section;
}

QWidget* DictationSettingsForm::buildRecentSection() {
  auto* section = new SettingsSection(QStringLiteral("Recent dictations"));
  const QList<DictationHistory::Entry>& entries = DictationHistory::shared().entries();
  if (entries.isEmpty()) {
    auto* holder = new QWidget(section);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->addWidget(new SettingCaption(QStringLiteral("Your last dictations show here."), SettingCaption::Tone::info,
                                         false, holder));
    section->addRow(holder);
  }
  for (const DictationHistory::Entry& entry : entries) section->addRow(new RecentDictationRow(entry, section));
  return section;
}

QWidget* DictationSettingsForm::buildCleanupSection() {
  auto* section = new SettingsSection(QStringLiteral("Cleanup"), this);
  auto* row = new SettingsToggleRow(QStringLiteral("Clean up dictation"),
                                    QStringLiteral("Adds spoken punctuation and drops fillers like äh and um."),
                                    SettingCaption::Tone::info, m_state.cleanup, true, nullptr, section);
  row->setObjectName(QStringLiteral("dictationCleanup"));
  connect(row, &SettingsToggleRow::toggled, this, [this](bool on) {
    m_state.cleanup = on;
    defaults().set(QLatin1String(kCleanupKey), on);
  });
  section->addRow(row);
  return section;
}

void DictationSettingsForm::rebuildSlot(QWidget* slot, QWidget* section) {
  QLayout* layout = slot->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Out of the page at once; deleted later, as the click that led here
    // may still be running inside it.
    if (QWidget* old = item->widget()) {
      old->hide();
      old->setParent(nullptr);
      old->deleteLater();
    }
    delete item;
  }
  section->setParent(slot);
  layout->addWidget(section);
}

void DictationSettingsForm::refreshAppLists() {
  rebuildSlot(m_autoSendSlot, buildAppListSection(DictationAppList::autoSend));
  rebuildSlot(m_blockedSlot, buildAppListSection(DictationAppList::blocked));
}

void DictationSettingsForm::refreshRecent() { rebuildSlot(m_recentSlot, buildRecentSection()); }

void DictationSettingsForm::refreshSwitch() {
  const QSignalBlocker blocker(m_enabledRow);
  m_enabledRow->setOn(m_state.enabled);
  const std::optional<QString> failure = dictationEnableFailureText(m_state.enableFailure);
  m_enabledRow->caption()->setText(failure.value_or(QString()));
  m_enabledRow->caption()->setVisible(failure.has_value());
}

void DictationSettingsForm::refreshKey() {
  const SettingsRowText text = dictationKeyRowText(m_state);
  m_keyRow->caption()->setText(text.text);
  m_keyRow->caption()->setTone(text.warning ? SettingCaption::Tone::warning : SettingCaption::Tone::info);
  m_keyField->setKey(m_state.key);
}

void DictationSettingsForm::readDevices() {
  AudioInputDevices::dropHiddenChoices();
  m_state.inputDevices = AudioInputDevices::available();
  m_state.dictationInputUID = AudioInputDevices::storedChoice(QLatin1String(kDictationInputDeviceKey));
}

void DictationSettingsForm::refreshMicrophone() {
  const SettingsRowText text = dictationMicrophoneText(m_state);
  m_micRow->caption()->setText(text.text);
  m_micRow->caption()->setTone(text.warning ? SettingCaption::Tone::warning : SettingCaption::Tone::info);
  m_micMenu->setValue(dictationMicrophoneMenuLabel(m_state));
  QMenu* menu = m_micMenu->menu();
  menu->clear();
  menu->addAction(QStringLiteral("Automatic"), this, [this] { chooseMicrophone(std::nullopt); });
  menu->addSeparator();
  for (const AudioInputDevice& device : m_state.inputDevices) {
    const QString uid = device.uid;
    menu->addAction(device.name, this, [this, uid] { chooseMicrophone(uid); });
  }
}

void DictationSettingsForm::reloadFromDefaults() {
  readDevices();
  m_state.enabled = storedBool(kEnabledKey);
  m_state.key = DictationKey::current();
  m_state.blocked = dictationBlockedApps();
  m_state.autoSend = dictationAutoSendApps();
  m_state.didSetUp = storedBool(kDictationDidSetUpKey);
  refreshSwitch();
  refreshKey();
  refreshMicrophone();
  refreshAppLists();
}

void DictationSettingsForm::switchChanged(bool on) {
  m_state.enabled = on;
  DictationController* controller = DictationController::current();
  if (!controller) {
    // Nothing can listen for the key: nothing is stored, and the next
    // activation shows the stored value again.
    m_state.enableFailure.reset();
    refreshSwitch();
    return;
  }
  const std::optional<DictationController::EnableFailure> failure = controller->setEnabled(on);
  if (failure && on) {
    m_state.enableFailure = failure;
    m_state.enabled = false;
  } else {
    m_state.enableFailure.reset();
  }
  refreshSwitch();
}

void DictationSettingsForm::keyRecorded(const DictationKey& key) {
  m_state.key = key;
  m_state.keyRejection.reset();
  defaults().set(QLatin1String(kDictationKeyKey), key.rawValue());
  refreshKey();
  if (DictationController* controller = DictationController::current()) controller->rearm();
}

void DictationSettingsForm::chooseMicrophone(const std::optional<QString>& uid) {
  if (!uid || uid->trimmed().isEmpty()) {
    m_state.dictationInputUID.reset();
    defaults().remove(QLatin1String(kDictationInputDeviceKey));
  } else {
    m_state.dictationInputUID = uid;
    AudioInputDevices::setChosenUID(uid, QLatin1String(kDictationInputDeviceKey));
  }
  refreshMicrophone();
}

}  // namespace brevio
