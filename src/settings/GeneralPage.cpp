#include "settings/GeneralPage.h"

#include "library/window/AppIcon.h"
#include "platform/core/Analytics.h"
#include "platform/core/FeatureSwitch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/desktop/GlobalShortcuts.h"
#include "platform/desktop/LoginItem.h"
#include "recording/RecordingStore.h"
#include "screen/ScreenContextSettingsRows.h"
#include "settings/PanelPlacementPicker.h"
#include "settings/SettingsHooks.h"
#include "settings/SettingsSheet.h"
#include "settings/SettingsWidgets.h"
#include "settings/ShortcutRecorder.h"
#include "settings/CalendarSourcesSection.h"
#include "settings/SpeechSettingsSection.h"
#include "ui/SegmentToggle.h"
#include "ui/SettingsContainers.h"
#include "ui/SettingsControlRows.h"
#include "ui/SettingsFields.h"

#include <QMenu>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace brevio {

namespace {

UserDefaults& defaults() { return UserDefaults::standard(); }

bool storedBool(const char* key, bool whenUnset) {
  const QVariant value = defaults().value(QLatin1String(key));
  return value.typeId() == QMetaType::Bool ? value.toBool() : whenUnset;
}

bool loginItemEnabled() { return LoginItem::standard().status() == LoginItem::Status::Enabled; }

}  // namespace

QString retentionLabel(int days) {
  if (days == 0) return QStringLiteral("Never");
  return QStringLiteral("After ") + QString::number(days) + QStringLiteral(" days");
}

GeneralPage::GeneralPage(QWidget* parent)
    : SettingsPage(QStringLiteral("General"), std::nullopt, false, parent),
      m_appearanceValue(storedAppearance()),
      m_meetingInputUID(AudioInputDevices::storedChoice(QLatin1String(kMeetingInputDeviceKey))),
      m_retentionDays(storedAudioRetentionDays()) {
  setObjectName(QStringLiteral("generalPage"));
  addSection(buildAppSection());
  addSection(buildCallsSection());
  m_calendars = new CalendarSourcesSection(this);
  addSection(m_calendars);
  m_speech = new SpeechSettingsSection(this);
  addSection(m_speech);
  addSection(buildPrivacySection());
  addSection(buildImportSection());
  addSection(buildAboutSection());
  // The stored microphone choice is cleaned and the list read once the page
  // is up, as the sound server may take a moment to answer.
  AudioInputDevices::dropHiddenChoices();
  m_inputDevices = AudioInputDevices::available();
  m_meetingInputUID = AudioInputDevices::storedChoice(QLatin1String(kMeetingInputDeviceKey));
  refreshMicrophone();
}

QWidget* GeneralPage::buildAppSection() {
  auto* section = new SettingsSection(QStringLiteral("App"), this);
  const QString worksAnywhere = QStringLiteral("Works from any app.");
  m_shortcut = new ShortcutRecorder(QLatin1String(kToggleShortcutName), GlobalShortcuts::shared(), section);
  m_shortcutRow = new SettingsControlRow({QStringLiteral("Show or hide Tavlin"), worksAnywhere}, m_shortcut, section);
  connect(m_shortcut, &ShortcutRecorder::problemChanged, this, [this, worksAnywhere](const QString& problem) {
    m_shortcutRow->caption()->setText(problem.isEmpty() ? worksAnywhere : problem);
    m_shortcutRow->caption()->setTone(problem.isEmpty() ? SettingCaption::Tone::info : SettingCaption::Tone::warning);
  });
  section->addRow(m_shortcutRow);

  m_loginRow = new SettingsToggleRow(QStringLiteral("Launch Tavlin at login"), QString(),
                                     SettingCaption::Tone::warning, loginItemEnabled(), true, nullptr, section);
  m_loginRow->setObjectName(QStringLiteral("launchAtLogin"));
  m_loginRow->caption()->setVisible(false);
  connect(m_loginRow, &SettingsToggleRow::toggled, this, &GeneralPage::setLaunchAtLogin);
  section->addRow(m_loginRow);

  m_dockRow = new SettingsToggleRow(QStringLiteral("Show Tavlin in the taskbar"), std::nullopt,
                                    SettingCaption::Tone::info, storedBool(kShowInDockKey, true), true, nullptr, section);
  m_dockRow->setObjectName(QStringLiteral("showInDock"));
  connect(m_dockRow, &SettingsToggleRow::toggled, this, [](bool on) {
    defaults().set(QLatin1String(kShowInDockKey), on);
    if (const auto& apply = settingsHooks().applyAppIcon) apply();
  });
  section->addRow(m_dockRow);

  QStringList labels;
  for (AppAppearance appearance : allAppAppearances()) labels << appearanceLabel(appearance);
  m_appearance = new SegmentToggle(labels, int(allAppAppearances().indexOf(m_appearanceValue)), section);
  m_appearance->setObjectName(QStringLiteral("appearancePicker"));
  m_appearance->setFixedWidth(170);
  connect(m_appearance, &SegmentToggle::selectionChanged, this, [this](int index) {
    const QList<AppAppearance> all = allAppAppearances();
    if (index >= 0 && index < all.size()) chooseAppearance(all[index]);
  });
  section->addRow(new SettingsControlRow({QStringLiteral("Appearance"), std::nullopt}, m_appearance, section));

  if (featureSwitch(FeatureSwitch::PanelPlacement, true)) {
    auto* block = new QWidget(section);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(10);
    auto* texts = new QWidget(block);
    auto* labelColumn = new QVBoxLayout(texts);
    labelColumn->setContentsMargins(0, 0, 0, 0);
    labelColumn->setSpacing(3);
    labelColumn->addWidget(settingsText(QStringLiteral("Meeting panel"), 13, false, texts));
    labelColumn->addWidget(new SettingCaption(QStringLiteral("Where Tavlin sits while you record."),
                                              SettingCaption::Tone::info, false, texts));
    column->addWidget(texts);
    m_placement = new PanelPlacementPicker(block);
    column->addWidget(m_placement);
    section->addRow(block);
  }
  return section;
}

void GeneralPage::setLaunchAtLogin(bool on) {
  LoginItem& item = LoginItem::standard();
  const std::optional<QString> failure = on ? item.registerItem() : item.unregisterItem();
  if (!failure) {
    m_loginError.reset();
    m_loginRow->caption()->setVisible(false);
    return;
  }
  m_loginError = QString::fromLatin1(kLoginError);
  const QSignalBlocker blocker(m_loginRow);
  m_loginRow->setOn(loginItemEnabled());
  m_loginRow->caption()->setText(*m_loginError);
  m_loginRow->caption()->setTone(SettingCaption::Tone::warning);
  m_loginRow->caption()->setVisible(true);
}

void GeneralPage::chooseAppearance(AppAppearance appearance) {
  if (appearance == m_appearanceValue) return;
  m_appearanceValue = appearance;
  {
    const QSignalBlocker blocker(m_appearance);
    m_appearance->setSelection(int(allAppAppearances().indexOf(appearance)));
  }
  storeAppearance(appearance);
  if (const auto& apply = settingsHooks().applyAppearance) apply();
  NotificationCenter::shared().post(QLatin1String(kAppearanceChangedNotification));
}

QWidget* GeneralPage::buildCallsSection() {
  auto* section = new SettingsSection(QStringLiteral("Calls"), this);
  m_micMenu = new SettingsMenuLabel(QStringLiteral("Automatic"), section);
  m_micMenu->setObjectName(QStringLiteral("microphoneMenu"));
  m_micMenu->setMenu(new QMenu(m_micMenu));
  m_micRow = new SettingsControlRow({QStringLiteral("Call microphone"), QString()}, m_micMenu, section);
  section->addRow(m_micRow);

  m_callPromptRow = new SettingsToggleRow(QStringLiteral("Offer to record calls"), std::nullopt,
                                          SettingCaption::Tone::info, callPromptEnabled(), true, nullptr, section);
  m_callPromptRow->setObjectName(QStringLiteral("callPrompt"));
  connect(m_callPromptRow, &SettingsToggleRow::toggled, this, [](bool on) {
    defaults().set(QLatin1String(kCallPromptEnabledKey), on);
    NotificationCenter::shared().post(QLatin1String(kCallSettingsChangedNotification));
  });
  section->addRow(m_callPromptRow);

  m_preRollRow = new SettingsToggleRow(QStringLiteral("Catch the start"),
                                       QStringLiteral("Save up to five minutes before you press record."),
                                       SettingCaption::Tone::info, preRollEnabled(), true, nullptr, section);
  m_preRollRow->setObjectName(QStringLiteral("preRoll"));
  connect(m_preRollRow, &SettingsToggleRow::toggled, this, [](bool on) {
    defaults().set(QLatin1String(kPreRollEnabledKey), on);
    NotificationCenter::shared().post(QLatin1String(kCallSettingsChangedNotification));
  });
  section->addRow(m_preRollRow);

  m_screenRows = new ScreenContextSettingsRows(
      [] {
        if (const auto& expire = settingsHooks().expireScreenFrames) expire();
      },
      section);
  section->addRow(m_screenRows);
  return section;
}

void GeneralPage::chooseMicrophone(const std::optional<QString>& uid) {
  if (!uid || uid->isEmpty()) {
    m_meetingInputUID.reset();
    defaults().remove(QLatin1String(kMeetingInputDeviceKey));
  } else {
    m_meetingInputUID = uid;
    AudioInputDevices::setChosenUID(uid, QLatin1String(kMeetingInputDeviceKey));
  }
  refreshMicrophone();
}

void GeneralPage::refreshMicrophone() {
  const AudioInputDevice* chosen = nullptr;
  if (m_meetingInputUID)
    for (const AudioInputDevice& device : m_inputDevices)
      if (device.uid == *m_meetingInputUID) chosen = &device;
  QString caption = QStringLiteral("Choose the mic for your recordings.");
  auto tone = SettingCaption::Tone::info;
  QString label = QStringLiteral("Automatic");
  if (m_meetingInputUID && chosen) {
    caption = QStringLiteral("Recordings use this microphone, even if you change your system input.");
    label = chosen->name;
  } else if (m_meetingInputUID) {
    caption = QStringLiteral("That microphone isn't connected. Tavlin uses the system default until it's back.");
    tone = SettingCaption::Tone::warning;
    label = QStringLiteral("Not connected");
  }
  m_micRow->caption()->setText(caption);
  m_micRow->caption()->setTone(tone);
  m_micMenu->setValue(label);
  QMenu* menu = m_micMenu->menu();
  menu->clear();
  menu->addAction(QStringLiteral("Automatic"), this, [this] { chooseMicrophone(std::nullopt); });
  menu->addSeparator();
  for (const AudioInputDevice& device : m_inputDevices) {
    const QString uid = device.uid;
    menu->addAction(device.name, this, [this, uid] { chooseMicrophone(uid); });
  }
}

QWidget* GeneralPage::buildPrivacySection() {
  auto* section = new SettingsSection(QStringLiteral("Privacy"), this);
  m_usageRow = new SettingsToggleRow(
      QStringLiteral("Share anonymous usage stats"),
      QStringLiteral("Only counts of events and their labels, never anything you said or wrote."),
      SettingCaption::Tone::info, Analytics::isEnabled(), true, nullptr, section);
  m_usageRow->setObjectName(QStringLiteral("shareUsage"));
  connect(m_usageRow, &SettingsToggleRow::toggled, this, [](bool on) { Analytics::setEnabled(on); });
  section->addRow(m_usageRow);

  m_crashRow = new SettingsToggleRow(QStringLiteral("Share crash reports"),
                                     QStringLiteral("Anonymous traces, may include file paths and note titles. Never "
                                                    "audio, transcripts or note contents."),
                                     SettingCaption::Tone::info, storedBool("shareCrashReports", false), true, nullptr,
                                     section);
  m_crashRow->setObjectName(QStringLiteral("shareCrashes"));
  connect(m_crashRow, &SettingsToggleRow::toggled, this, [](bool on) {
    if (const auto& consent = settingsHooks().setCrashReportConsent) consent(on);
    else defaults().set(QStringLiteral("shareCrashReports"), on);
  });
  section->addRow(m_crashRow);

  m_retentionMenu = new SettingsMenuLabel(retentionLabel(m_retentionDays), section);
  m_retentionMenu->setObjectName(QStringLiteral("retentionMenu"));
  auto* menu = new QMenu(m_retentionMenu);
  for (int days : kRetentionOptions) menu->addAction(retentionLabel(days), this, [this, days] { chooseRetention(days); });
  m_retentionMenu->setMenu(menu);
  section->addRow(new SettingsControlRow(
      {QStringLiteral("Delete recordings"), QStringLiteral("Meeting audio only. Notes and transcripts stay.")},
      m_retentionMenu, section));
  return section;
}

void GeneralPage::chooseRetention(int days) {
  if (days == m_retentionDays) return;
  m_retentionDays = days;
  defaults().set(QLatin1String(kAudioRetentionDaysKey), days);
  m_retentionMenu->setValue(retentionLabel(days));
  Analytics::track(QStringLiteral("audio_retention_set"),
                   days == 0 ? QStringLiteral("off") : QString::number(days) + QLatin1Char('d'));
  if (days >= 1)
    if (const auto& sweep = settingsHooks().expireRecordings) sweep();
}

QWidget* GeneralPage::buildImportSection() {
  auto* section = new SettingsSection(QStringLiteral("Import"), this);
  auto* button = new SettingsSecondaryButton(QStringLiteral("Choose file…"), true, false,
                                             [this] { chooseRecordingsToImport(); }, section);
  button->setObjectName(QStringLiteral("importButton"));
  section->addRow(new SettingsControlRow(
      {QStringLiteral("Import a recording"),
       QStringLiteral("Audio or video, up to 4 hours. Tavlin transcribes it on this computer and writes the note. You "
                      "can also drop a file onto the library.")},
      button, section));
  return section;
}

void GeneralPage::chooseRecordingsToImport() {
  const SettingsHooks& hooks = settingsHooks();
  if (!hooks.chooseRecordings || !hooks.importRecordings) return;
  const QList<QUrl> files = hooks.chooseRecordings(this);
  if (!files.isEmpty()) hooks.importRecordings(files);
}

QWidget* GeneralPage::buildAboutSection() {
  auto* section = new SettingsSection(QStringLiteral("About"), this);
  m_updateButton = new SettingsSecondaryButton(QStringLiteral("Check for updates"), false, false,
                                               [this] { checkForUpdatesNow(); }, section);
  m_updateButton->setObjectName(QStringLiteral("updateButton"));
  m_versionRow = new SettingsControlRow({QStringLiteral("Version"), QString()}, m_updateButton, section);
  section->addRow(m_versionRow);

  const SettingsHooks& hooks = settingsHooks();
  const bool started = hooks.updaterStarted && hooks.updaterStarted();
  const bool automaticAllowed = started && hooks.automaticUpdatesAllowed && hooks.automaticUpdatesAllowed();
  const bool automatic = started && hooks.automaticallyDownloadsUpdates && hooks.automaticallyDownloadsUpdates();
  m_installUpdatesRow = new SettingsToggleRow(
      QStringLiteral("Install updates automatically"),
      QStringLiteral("New versions download in the background and install the next time Tavlin quits, never during a "
                     "recording."),
      SettingCaption::Tone::info, automatic, automaticAllowed, nullptr, section);
  m_installUpdatesRow->setObjectName(QStringLiteral("installUpdates"));
  connect(m_installUpdatesRow, &SettingsToggleRow::toggled, this, [](bool on) {
    const SettingsHooks& current = settingsHooks();
    if (current.updaterStarted && current.updaterStarted() && current.setAutomaticallyDownloadsUpdates)
      current.setAutomaticallyDownloadsUpdates(on);
  });
  section->addRow(m_installUpdatesRow);

  m_acknowledgementsButton = new SettingsSecondaryButton(QStringLiteral("Show"), bool(hooks.makeAcknowledgements),
                                                         false, [this] { openAcknowledgements(); }, section);
  m_acknowledgementsButton->setObjectName(QStringLiteral("acknowledgementsButton"));
  section->addRow(new SettingsControlRow(
      {QStringLiteral("Acknowledgements"), QStringLiteral("The open-source software and models Tavlin is built on.")},
      m_acknowledgementsButton, section));
  refreshVersion();
  return section;
}

void GeneralPage::openAcknowledgements() {
  const auto& make = settingsHooks().makeAcknowledgements;
  if (m_acknowledgements || !make) return;
  QWidget* sheet = make([this] { closeAcknowledgements(); }, nullptr);
  m_acknowledgements = new SettingsSheet(this, sheet, sheet->sizeHint(),
                                         [this] { closeAcknowledgements(); });
}

void GeneralPage::closeAcknowledgements() {
  if (m_acknowledgements) m_acknowledgements->closeSheet();
  m_acknowledgements = nullptr;
}

bool GeneralPage::updateCheckAllowed() const {
  const SettingsHooks& hooks = settingsHooks();
  if (!hooks.updaterStarted || !hooks.updaterStarted()) return false;
  if (!hooks.canCheckForUpdates || !hooks.canCheckForUpdates()) return false;
  return !(hooks.onboardingBlocksUpdates && hooks.onboardingBlocksUpdates());
}

void GeneralPage::checkForUpdatesNow() {
  if (!updateCheckAllowed()) return;
  if (const auto& check = settingsHooks().checkForUpdates) check();
}

void GeneralPage::refreshVersion() {
  const SettingsHooks& hooks = settingsHooks();
  const std::optional<QString> failure = hooks.updaterStartFailure ? hooks.updaterStartFailure() : std::nullopt;
  const std::optional<QString> available = hooks.availableVersion ? hooks.availableVersion() : std::nullopt;
  QString line = QStringLiteral("You're running ") + appVersionText() + QLatin1Char('.');
  if (failure) line = *failure;
  else if (available) line = QStringLiteral("An update is ready to install.");
  m_versionRow->caption()->setText(line);
  setButtonTitle(m_updateButton, available ? QStringLiteral("Install update") : QStringLiteral("Check for updates"));
  m_updateButton->setEnabled(updateCheckAllowed());
}

}  // namespace brevio
