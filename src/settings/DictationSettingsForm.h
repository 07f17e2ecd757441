#pragma once

#include "audio/AudioInputDevices.h"
#include "dictation/DictationController.h"
#include "dictation/settings/DictationKey.h"
#include "ui/SettingsContainers.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

class QVBoxLayout;

namespace brevio {

class DictationKeyField;
class SettingsControlRow;
class SettingsMenuLabel;
class SettingsToggleRow;

// What the dictation page shows, read from the stored settings.
struct DictationFormState {
  bool enabled = false;
  DictationKey key;
  bool cleanup = true;
  QStringList blocked;
  QStringList autoSend;
  std::optional<QString> keyRejection;
  std::vector<AudioInputDevice> inputDevices;
  std::optional<QString> dictationInputUID;
  bool didSetUp = false;
  std::optional<DictationController::EnableFailure> enableFailure;

  static DictationFormState stored();
};

inline constexpr char kDictationDidSetUpKey[] = "dictationDidSetUp";

// The texts of the page, from its state alone.
struct SettingsRowText {
  QString text;
  bool warning = false;
  bool operator==(const SettingsRowText&) const = default;
};
SettingsRowText dictationKeyRowText(const DictationFormState& state);
SettingsRowText dictationMicrophoneText(const DictationFormState& state);
QString dictationMicrophoneMenuLabel(const DictationFormState& state);
std::optional<QString> dictationEnableFailureText(const std::optional<DictationController::EnableFailure>& failure);

// The two application lists of the page.
enum class DictationAppList { autoSend, blocked };
struct DictationAppListTexts {
  QString addTitle;
  QString addDescription;
  QString panelPrompt;
  QString panelMessage;
  QString removePrefix;
  std::optional<QString> detail;
};
DictationAppListTexts dictationAppListTexts(DictationAppList list, bool empty);

// A recent dictation on one line, and when it was made, told briefly
// ("3 min. ago").
QString recentDictationTitle(const QString& text);
QString briefRelativeTime(const QDateTime& then, const QDateTime& now);

// The Dictation page of the settings: the switch, the key, the microphone,
// the auto-send list, the last dictations, clean-up and the blocked apps.
// Every change is stored at once; the switch and the key go through the
// dictation controller so they take effect at once.
class DictationSettingsForm : public SettingsSectionStack {
  Q_OBJECT

 public:
  explicit DictationSettingsForm(QWidget* parent = nullptr);

  const DictationFormState& state() const { return m_state; }
  SettingsToggleRow* enabledRow() const { return m_enabledRow; }
  DictationKeyField* keyField() const { return m_keyField; }
  SettingsMenuLabel* microphoneMenu() const { return m_micMenu; }

  // The application came back to the front: everything stored is read again.
  void reloadFromDefaults();

 private:
  QWidget* buildSwitchSection();
  QWidget* buildKeySection();
  QWidget* buildAppListSection(DictationAppList list);
  QWidget* buildRecentSection();
  QWidget* buildCleanupSection();
  void rebuildSlot(QWidget* slot, QWidget* section);
  void refreshAppLists();
  void refreshRecent();
  void refreshSwitch();
  void refreshKey();
  void refreshMicrophone();
  void readDevices();
  void switchChanged(bool on);
  void keyRecorded(const DictationKey& key);
  void chooseMicrophone(const std::optional<QString>& uid);

  DictationFormState m_state;
  SettingsToggleRow* m_enabledRow = nullptr;
  SettingsControlRow* m_keyRow = nullptr;
  DictationKeyField* m_keyField = nullptr;
  SettingsControlRow* m_micRow = nullptr;
  SettingsMenuLabel* m_micMenu = nullptr;
  QWidget* m_autoSendSlot = nullptr;
  QWidget* m_recentSlot = nullptr;
  QWidget* m_blockedSlot = nullptr;
};

}  // namespace brevio
