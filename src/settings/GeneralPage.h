#pragma once

#include "audio/AudioInputDevices.h"
#include "settings/SettingsValues.h"
#include "ui/SettingsPage.h"

#include <QPointer>

#include <optional>
#include <vector>

class QMenu;

namespace brevio {

class CalendarSourcesSection;
class ScreenContextSettingsRows;

class PanelPlacementPicker;
class SegmentToggle;
class SettingsControlRow;
class SettingsMenuLabel;
class SettingsSecondaryButton;
class SettingsSheet;
class SettingsToggleRow;
class ShortcutRecorder;
class SpeechSettingsSection;

// "Delete recordings": "Never", else "After N days".
QString retentionLabel(int days);
inline constexpr int kRetentionOptions[] = {0, 7, 30, 90};

// The General page: the app, calls, calendars, speech, privacy, import and about
// sections. Each control shows the value stored when the page was built and
// writes a change at once.
class GeneralPage : public SettingsPage {
  Q_OBJECT

 public:
  static constexpr char kLoginError[] = "Couldn't change Open at Login. Try again in the desktop's startup settings.";

  explicit GeneralPage(QWidget* parent = nullptr);

  // The name the panel's global shortcut is kept under.
  static constexpr char kToggleShortcutName[] = "toggleBrevio";

  SettingsControlRow* shortcutRow() const { return m_shortcutRow; }
  ShortcutRecorder* shortcutRecorder() const { return m_shortcut; }
  SettingsToggleRow* loginRow() const { return m_loginRow; }
  SettingsToggleRow* dockRow() const { return m_dockRow; }
  SegmentToggle* appearanceControl() const { return m_appearance; }
  PanelPlacementPicker* placementPicker() const { return m_placement; }
  SettingsControlRow* microphoneRow() const { return m_micRow; }
  SettingsMenuLabel* microphoneMenu() const { return m_micMenu; }
  SettingsToggleRow* callPromptRow() const { return m_callPromptRow; }
  SettingsToggleRow* preRollRow() const { return m_preRollRow; }
  ScreenContextSettingsRows* screenRows() const { return m_screenRows; }
  SettingsToggleRow* usageRow() const { return m_usageRow; }
  SettingsToggleRow* crashRow() const { return m_crashRow; }
  SettingsMenuLabel* retentionMenu() const { return m_retentionMenu; }
  SettingsControlRow* versionRow() const { return m_versionRow; }
  SettingsSecondaryButton* updateButton() const { return m_updateButton; }
  SettingsToggleRow* installUpdatesRow() const { return m_installUpdatesRow; }
  SpeechSettingsSection* speechSection() const { return m_speech; }
  CalendarSourcesSection* calendarsSection() const { return m_calendars; }
  SettingsSecondaryButton* acknowledgementsButton() const { return m_acknowledgementsButton; }
  bool acknowledgementsOpen() const { return m_acknowledgements != nullptr; }
  SettingsSheet* acknowledgementsSheet() const { return m_acknowledgements; }

  // The actions behind the controls, as a user change runs them.
  void setLaunchAtLogin(bool on);
  void chooseAppearance(AppAppearance appearance);
  void chooseMicrophone(const std::optional<QString>& uid);
  void chooseRetention(int days);
  void chooseRecordingsToImport();
  bool updateCheckAllowed() const;
  void checkForUpdatesNow();
  void openAcknowledgements();
  void closeAcknowledgements();

 private:
  QWidget* buildAppSection();
  QWidget* buildCallsSection();
  QWidget* buildPrivacySection();
  QWidget* buildImportSection();
  QWidget* buildAboutSection();
  void refreshMicrophone();
  void refreshVersion();

  std::optional<QString> m_loginError;
  AppAppearance m_appearanceValue;
  std::vector<AudioInputDevice> m_inputDevices;
  std::optional<QString> m_meetingInputUID;
  int m_retentionDays;

  SettingsControlRow* m_shortcutRow = nullptr;
  ShortcutRecorder* m_shortcut = nullptr;
  SettingsToggleRow* m_loginRow = nullptr;
  SettingsToggleRow* m_dockRow = nullptr;
  SegmentToggle* m_appearance = nullptr;
  PanelPlacementPicker* m_placement = nullptr;
  SettingsControlRow* m_micRow = nullptr;
  SettingsMenuLabel* m_micMenu = nullptr;
  SettingsToggleRow* m_callPromptRow = nullptr;
  SettingsToggleRow* m_preRollRow = nullptr;
  ScreenContextSettingsRows* m_screenRows = nullptr;
  SettingsToggleRow* m_usageRow = nullptr;
  SettingsToggleRow* m_crashRow = nullptr;
  SettingsMenuLabel* m_retentionMenu = nullptr;
  SettingsControlRow* m_versionRow = nullptr;
  SettingsSecondaryButton* m_updateButton = nullptr;
  SettingsToggleRow* m_installUpdatesRow = nullptr;
  CalendarSourcesSection* m_calendars = nullptr;
  SpeechSettingsSection* m_speech = nullptr;
  SettingsSecondaryButton* m_acknowledgementsButton = nullptr;
  QPointer<SettingsSheet> m_acknowledgements;
};

}  // namespace brevio
