#pragma once

#include "audio/MicEngine.h"
#include "audio/MicRebuildGuard.h"
#include "platform/core/Clock.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brevio {

class PreRollMicDrain;
class PreRollMicEngine;
class RollingSampleWindow;
class SystemAudioTap;

// The pre-roll of a detected call: while a call runs and nothing records,
// the last 300 s of microphone and system audio are kept in two rolling
// windows, and handed to the recording that starts so its beginning is not
// lost. Main thread only; the microphone side runs on its own engine and
// drain strands, the system side on its own system-audio tap.
//
// The meeting controller sets `callWantsBuffering`, raises `retryGeneration`
// and calls `startBuffering()` while buffering is wanted, `discard()` when it
// is not, and `takeForRecording()` at a start. The meeting engine raises
// `CaptureLease::outstanding`, discards, and awaits `waitForEngineRelease()`
// before it opens the microphone itself.
class PreRollCapture {
 public:
  // 300 s at 16 kHz.
  static constexpr long kWindowSamples = 4'800'000;
  static constexpr int kSampleRate = 16'000;

  struct Taken {
    std::vector<float> mic;
    std::vector<float> system;

    // Length in seconds of the spliced pre-roll (both sides are equally long).
    double seconds() const { return double(mic.size()) / kSampleRate; }
  };

  struct Dependencies {
    MicEngineFactory makeEngine;
    std::function<bool()> microphoneAuthorized;
    std::function<std::shared_ptr<SystemAudioTap>()> makeSystemTap;
    // The input to buffer from; none follows the server's default.
    std::function<std::optional<QString>()> chooseInput;
  };

  // The process-wide capture on the sound server.
  static PreRollCapture& shared();
  static Dependencies serverDependencies();

  explicit PreRollCapture(Dependencies dependencies);
  ~PreRollCapture();
  PreRollCapture(const PreRollCapture&) = delete;
  PreRollCapture& operator=(const PreRollCapture&) = delete;

  // True when buffering runs or has just been started; false when nothing
  // was started (no permission, a lease outstanding, or given up for this call).
  bool startBuffering();
  void discard();
  Taken takeForRecording();
  // Waits until the engine strand ran everything queued before, at most 3 s.
  QCoro::Task<void> waitForEngineRelease();

  bool callWantsBuffering = false;
  long retryGeneration = 0;

  bool isRunning() const { return m_isRunning; }
  bool phaseExhausted() const { return m_phaseExhausted; }
  int micRetryAttempt() const { return m_micRetryAttempt; }
  int phaseAttempts() const { return m_phaseAttempts; }

  // Both windows brought to one length ending at the take: the longer side
  // keeps its newest samples; a side with nothing becomes zeros as long as
  // the other.
  static Taken align(std::vector<float> mic, std::vector<float> system);

  // Whether the recording should start at the press instead: under a live
  // call a system side that stayed digitally silent means the other people
  // were never captured, and a beginning with only the user's half of the
  // conversation would be attributed and summarised as if it were whole.
  static bool shouldDrop(const Taken& taken, bool callActive);

  // The largest absolute sample, for the log line of a dropped pre-roll.
  static float peak(const std::vector<float>& samples);

  // The delay before retry `attempt` (1, 2, ...).
  static double retryDelay(int attempt);

 private:
  double now() const;
  void micStartFinished(const std::shared_ptr<RollingSampleWindow>& window, const std::optional<QString>& error);
  void countFailure();
  void giveUp(double elapsed);
  void scheduleRetry(long generation);
  std::shared_ptr<RollingSampleWindow> stopEverything();
  void resetFailurePhase();
  void resetRebuildState();
  void configurationChanged();
  void scheduleRebuild(double due);
  void performRebuild();
  void rebuildFinished(const std::shared_ptr<RollingSampleWindow>& window, int outcome);
  void clearWindows();
  void startSystemTap();
  void postToMain(std::function<void(PreRollCapture&)> work);

  Dependencies m_dependencies;
  std::shared_ptr<RollingSampleWindow> m_micWindow;
  std::shared_ptr<RollingSampleWindow> m_sysWindow;
  std::unique_ptr<PreRollMicDrain> m_drain;
  std::unique_ptr<PreRollMicEngine> m_engine;
  MicRebuildGuard m_micRebuildGuard;
  std::unique_ptr<ClockTimer> m_rebuildWork;
  std::unique_ptr<ClockTimer> m_retryTimer;
  std::shared_ptr<SystemAudioTap> m_systemTap;
  bool m_isRunning = false;
  int m_micRetryAttempt = 0;
  int m_phaseAttempts = 0;
  double m_phaseStartedAt = 0;
  bool m_phaseExhausted = false;
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace brevio
