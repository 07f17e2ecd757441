#pragma once

#include "speech/parakeet/ChosenSpeechEngine.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace brevio {

class UserDefaults;

inline constexpr char kDictationEngineMigrationKey[] = "dictationEngineMigration";
inline constexpr char kDictationHomeEngineKey[] = "dictationHomeEngine";
inline constexpr char kDictationHomeConfidentRunKey[] = "dictationHomeConfidentRun";
inline constexpr char kDictationCleanupKey[] = "dictationCleanup";
inline constexpr char kDictationBlockedAppsKey[] = "dictationBlockedApps";
inline constexpr char kDictationAutoSendAppsKey[] = "dictationAutoSendApps";
inline constexpr char kDictationFallbackLocaleKey[] = "dictationFallbackLocale";
inline constexpr char kPendingAccessibilityRequestKey[] = "brevioPendingAccessibilityRequest";

// The two engines the dictation controller can build.
enum class DictationEngineChoice { whisper, parakeet };
// The engine the user prefers in the speech settings.
enum class DictationEnginePreference { parakeet, whisper };

QString dictationEngineChoiceName(DictationEngineChoice choice);

// Stores the preference under `dictationEngine` and pins Whisper when it is
// Whisper: the only writer of `dictationEnginePinned`.
void setDictationEnginePreference(DictationEnginePreference preference, UserDefaults& defaults);
// False when Whisper is chosen (`chosenSpeechEngine`); otherwise whether the
// Parakeet model is installed and warm (any thread).
bool dictationPrefersParakeet();
// True when Whisper is chosen.
bool dictationEngineIsWhisper();
// False only when Whisper is chosen: Parakeet is then neither refreshed,
// warmed nor used for dictation, as it is not for meetings.
bool dictationMayUseParakeet();

// What the one-time engine migration learned about the languages in use.
struct EngineLanguageVerdict {
  enum class Reason { macLanguage, dictationLanguage, meetingHistory };
  bool needsWhisper = false;
  std::optional<Reason> reason;
  std::optional<QString> language;
};
using EngineLanguageScan = std::function<EngineLanguageVerdict()>;

// Picks a dictation engine once for users who never chose one (the language
// step, with the scan run off the main thread; Whisper whatever the languages
// while no Parakeet runtime is registered), then hands the choice to the
// dictation router (the routing step). True when it wrote `dictationEngine`.
QCoro::Task<bool> runDictationEngineMigration(UserDefaults& defaults, EngineLanguageScan scan);

// The one shared run of the migration at launch; any number of callers may
// wait for it.
class DictationEngineMigration : public QObject {
  Q_OBJECT

 public:
  static DictationEngineMigration& shared();

  bool isStarted() const { return m_started; }
  bool isFinished() const { return m_finished; }
  QCoro::Task<void> waitUntilFinished();
  // Asked when the migration changed the engine (the dictation controller's
  // engine swap).
  std::function<void()> onEngineChanged;

 Q_SIGNALS:
  void finished();

 private:
  friend DictationEngineMigration& dictationEngineMigrationTask();
  DictationEngineMigration() = default;
  void start();
  QCoro::Task<void> run();

  bool m_started = false;
  bool m_finished = false;
};

// The shared migration; the first call starts it.
DictationEngineMigration& dictationEngineMigrationTask();

// `dictationCleanup`: true when absent or not a Boolean.
bool dictationCleanupEnabled();
// The application lists (desktop ids): empty when absent or malformed.
QStringList dictationBlockedApps();
QStringList dictationAutoSendApps();
// Trimmed, unique and sorted; a blank identifier writes nothing.
void addDictationBlockedApp(const QString& identifier);
void addDictationAutoSendApp(const QString& identifier);
// Exact match; the list is written back even when nothing was removed.
void removeDictationBlockedApp(const QString& identifier);
void removeDictationAutoSendApp(const QString& identifier);

// The second dictation language, trimmed; none when absent or blank.
std::optional<QString> dictationFallbackLocale();
// A non-empty value is stored unchanged; none or empty removes the key.
void setDictationFallbackLocale(const std::optional<QString>& locale);

// An accessibility request carried over a relaunch: consumed at launch.
void resumePendingAccessibilityRequest();

}  // namespace brevio
