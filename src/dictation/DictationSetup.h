#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

namespace brevio {

inline constexpr char kDictationEngineKey[] = "dictationEngine";
inline constexpr char kDictationEnginePinnedKey[] = "dictationEnginePinned";
inline constexpr char kPendingAccessibilityRequestKey[] = "brevioPendingAccessibilityRequest";

// The one shared run of the dictation engine migration (Whisper or Parakeet
// for dictation, chosen from the language). Any number of callers may wait
// for it.
class DictationEngineMigration : public QObject {
  Q_OBJECT

 public:
  static DictationEngineMigration& shared();

  bool isStarted() const { return m_started; }
  bool isFinished() const { return m_finished; }
  QCoro::Task<void> waitUntilFinished();

 Q_SIGNALS:
  void finished();

 private:
  friend DictationEngineMigration& dictationEngineMigrationTask();
  DictationEngineMigration() = default;
  void start();

  bool m_started = false;
  bool m_finished = false;
};

// The shared migration; the first call starts it.
DictationEngineMigration& dictationEngineMigrationTask();

// False only when the user pinned Parakeet as the dictation engine.
bool dictationMayUseWhisper();

// An accessibility request carried over a relaunch.
void resumePendingAccessibilityRequest();

}  // namespace brevio
