#pragma once

// The processor's private state, shared by the files that implement it by
// concern: MixedAudioProcessor.cpp (the public calls), MixedAudioClaim.cpp
// (shutdown claim), MixedAudioMixing.cpp (mix strand), MixedAudioDrain.cpp
// (drain strand and its supervisor), MixedAudioEngine.cpp (engine build and
// teardown) and MixedAudioRebuild.cpp (default input watch and rebuilds).
// Only those files include it.

#include "audio/MixedAudioProcessor.h"

#include "audio/AudioEngineGraveyard.h"
#include "audio/AudioInputDevices.h"
#include "audio/AudioLog.h"
#include "audio/AudioPermissions.h"
#include "audio/MeetingAudioInsurance.h"
#include "audio/PulseContext.h"
#include "audio/QueueSync.h"
#include "platform/core/ThreadContext.h"
#include "platform/core/UserDefaults.h"

#include <QCoreApplication>
#include <QPointer>

#include <cmath>
#include <mutex>
#include <thread>
#include <utility>

namespace brevio {
namespace mixed_audio {

inline constexpr double kTargetRate = 16000;
inline const QString kMicFailedUser =
    QStringLiteral("The microphone didn't start. Reconnect it or pick another mic in your sound settings.");
inline const QString kRecordingEnded = QStringLiteral("This recording has already ended.");

inline std::mutex g_shutdownLock;
inline int g_outstandingShutdowns = 0;
inline int g_abandonedShutdowns = 0;

inline std::uint64_t nowNanos() { return static_cast<std::uint64_t>(Clock::shared().monotonic().count()) * 1'000'000ULL + 1; }
inline double nowSeconds() { return double(Clock::shared().monotonic().count()) / 1000.0; }

inline void postMain(std::function<void()> work) {
  if (auto* app = QCoreApplication::instance()) postTo(app, std::move(work));
}

// Engine strands given up as stuck are never destroyed: their thread may be
// blocked inside the client library, and joining it would hang us too.
inline void keepStrandForever(std::shared_ptr<SerialExecutor> strand) {
  static std::mutex lock;
  static auto* kept = new std::vector<std::shared_ptr<SerialExecutor>>();
  std::scoped_lock guard(lock);
  kept->push_back(std::move(strand));
}

inline std::shared_ptr<SerialExecutor> makeMicEngineQueue() {
  return std::make_shared<SerialExecutor>(QStringLiteral("in.corvellan.Brevio.mic.engine"));
}

inline QString rateText(double rate) { return QString::number(rate, 'f', 1); }

inline int watchServerDefaultInput(std::function<void()> changed) {
  if (!PulseContext::serverConfigured()) return 0;
  if (!PulseContext::shared()) return 0;
  return PulseContext::addChangeListener([changed](PulseContext::Change change) {
    if (change == PulseContext::Change::server || change == PulseContext::Change::devices) changed();
  });
}

inline void unwatchServerDefaultInput(int id) {
  if (id != 0) PulseContext::removeChangeListener(id);
}

// The three strands wait for one another in one direction only: the engine
// strand may wait for the drain strand, either may wait for the mix strand,
// and the mix strand waits for no other. So no two strands ever wait on each
// other. Every wait goes through Impl::waitOnEngine/waitOnDrain/waitOnMix,
// which check the rule.
enum class Strand { engine, drain, mix };
constexpr bool mayWaitFor(Strand waiting, Strand awaited) { return int(waiting) <= int(awaited); }
static_assert(mayWaitFor(Strand::engine, Strand::drain) && mayWaitFor(Strand::drain, Strand::mix) &&
              !mayWaitFor(Strand::mix, Strand::drain) && !mayWaitFor(Strand::drain, Strand::engine) &&
              !mayWaitFor(Strand::mix, Strand::engine));

}  // namespace mixed_audio

class MixedAudioProcessor::Impl {
 public:
  explicit Impl(MixedAudioProcessor& owner) : self(owner) {}

  MixedAudioProcessor& self;
  std::weak_ptr<MixedAudioProcessor> weak;

  SerialExecutor mixQueue{QStringLiteral("in.corvellan.Brevio.mix")};
  SerialExecutor drainQueue{QStringLiteral("in.corvellan.Brevio.mic.drain")};
  std::mutex engineQueueLock;
  std::shared_ptr<SerialExecutor> engineQueue = mixed_audio::makeMicEngineQueue();
  std::mutex engineLock;
  std::shared_ptr<MicEngine> engine;
  std::mutex tokenLock;
  std::shared_ptr<MicTapToken> currentTapToken;
  std::mutex stepLock;
  QString rebuildStep;
  std::shared_ptr<SystemAudioTap> systemTap = SystemAudioTap::make();
  AudioCaptureRing micRing;

  // Drain strand.
  std::unique_ptr<ClockTimer> drainTimer;
  std::unique_ptr<SampleConverter> drainConverter;
  std::optional<InputDownmixer> drainMixer;
  std::shared_ptr<MicTapHealth> micHealth;
  std::uint64_t lastMicHealthLogAt = 0;
  MicSilenceWatchdog::Monitor micSilence;
  bool micSilencePaused = false;
  // While the user is told the microphone is muted: when the sound server was
  // last asked whether it still is.
  std::optional<double> micMuteCheckedAt;
  std::atomic<std::uint64_t> drainLastTick{0};
  std::atomic<bool> drainArmed{false};
  std::atomic<std::uint64_t> sysLoudSamples{0};

  // Mix strand.
  std::unique_ptr<ClockTimer> supervisor;
  std::uint64_t supervisedSince = 0;
  bool drainStallAnnounced = false;
  bool micSilenceAnnounced = false;
  bool micOutageAnnounced = false;
  bool micMuteAnnounced = false;
  bool micQuietLogged = false;  // drain strand
  MicRebuildGuard rebuildGuard;
  MicDeviceChase deviceChase;
  std::optional<std::uint32_t> micInputDeviceID;
  std::optional<QString> chosenInputUID;
  bool chosenInputMissing = false;
  int engineEpoch = 0;
  int micRestartGeneration = 0;
  int captureGeneration = 0;
  std::unique_ptr<ClockTimer> rebuildDeadline;
  double rebuildDeadlineSeconds = 8;
  int stuckRebuilds = 0;
  std::optional<double> lastExhaustedRebuildAt;
  bool abandonNextEngine = false;
  std::vector<std::unique_ptr<ClockTimer>> rebuildTimers;
  int defaultInputWatch = 0;
  MicEngine* observedEngine = nullptr;
  bool hardwareStarted = false;
  bool torndown = false;
  bool finalized = false;
  bool paused = false;
  bool wantsSystemAudio = true;
  SamplesCallback audioBufferCallback;
  std::function<void(float)> onLevel;
  std::function<void(bool)> onSystemAudioStateChange;
  std::function<void(MicState)> onMicStateChange;
  std::optional<PreRoll> preRoll;
  std::shared_ptr<MeetingAudioInsurance> recovery;
  std::atomic<int> rebuildsCompleted{0};

  mutable std::mutex sysStateLock;
  bool systemAudioActive = false;
  std::optional<QString> systemAudioError;

  mutable std::mutex preRollMixLock;
  std::vector<float> preRollMix;

  std::mutex claimLock;
  bool claimHeld = false;
  bool claimReturned = false;
  bool claimAbandoned = false;

  std::shared_ptr<SerialExecutor> currentEngineQueue() {
    std::scoped_lock guard(engineQueueLock);
    return engineQueue;
  }
  std::shared_ptr<MicEngine> currentEngine() {
    std::scoped_lock guard(engineLock);
    return engine;
  }
  void setStep(const QString& step) {
    std::scoped_lock guard(stepLock);
    rebuildStep = step;
  }
  void turnTokenOff() {
    std::scoped_lock guard(tokenLock);
    if (currentTapToken) currentTapToken->live.store(false);
    currentTapToken.reset();
  }
  bool isSystemActive() const {
    std::scoped_lock guard(sysStateLock);
    return systemAudioActive;
  }
  void setSystemActive(bool active) {
    std::scoped_lock guard(sysStateLock);
    systemAudioActive = active;
  }

  // Posts to a strand, holding the processor weakly.
  template <typename Work>
  void onMix(Work work) {
    mixQueue.post([w = weak, work]() mutable {
      if (auto strong = w.lock()) work(*strong->m_impl);
    });
  }
  template <typename Work>
  void onDrain(Work work) {
    drainQueue.post([w = weak, work]() mutable {
      if (auto strong = w.lock()) work(*strong->m_impl);
    });
  }
  template <typename Work>
  void onEngine(Work work) {
    currentEngineQueue()->post([w = weak, work]() mutable {
      if (auto strong = w.lock()) work(*strong->m_impl);
    });
  }

  // Runs `work` on a strand and waits for it; see mixed_audio::Strand for
  // which strand may wait for which.
  template <typename Work>
  auto waitOnEngine(Work&& work) {
    Q_ASSERT(mayWaitFrom(mixed_audio::Strand::engine));
    return runSync(*currentEngineQueue(), std::forward<Work>(work));
  }
  template <typename Work>
  auto waitOnDrain(Work&& work) {
    Q_ASSERT(mayWaitFrom(mixed_audio::Strand::drain));
    return runSync(drainQueue, std::forward<Work>(work));
  }
  template <typename Work>
  auto waitOnMix(Work&& work) {
    Q_ASSERT(mayWaitFrom(mixed_audio::Strand::mix));
    return runSync(mixQueue, std::forward<Work>(work));
  }
  // Whether the calling thread may wait for `awaited`: callers outside the
  // three strands always may.
  bool mayWaitFrom(mixed_audio::Strand awaited);

  // ---- shutdown claim -------------------------------------------------------
  void claimShutdown();
  void abandonShutdown();
  void returnShutdown();

  // ---- mixing (mix strand) ---------------------------------------------------
  void handleMicChunk(const std::vector<float>& chunk);
  void handleSystemChunk(const std::vector<float>& chunk);
  void notifySystemAudioState(bool active);
  void notifyMicState(MicState state);
  void markHardwareStarted();
  void systemTapFailed(const QString& message);
  void installSystemCallbacks(bool withFailure);

  // ---- microphone drain (drain strand) ---------------------------------------
  bool reconfigureMicDrain(std::optional<int> epoch, std::unique_ptr<SampleConverter> converter, InputDownmixer downmixer, std::shared_ptr<MicTapHealth> health, const MicEngine::Format& format);
  void armMicDrain(int generation);
  void drainTick();
  void drainMicRing(const AudioCaptureRing::Drained& block);
  void micSilenceTick();
  // What a silence the watchdog acts on means. Only the sound server knows
  // a mute; frames of silence from a source that is there and unmuted are a
  // quiet microphone (the user listens, or a noise gate holds), not a fault.
  enum class MicSilenceCause { muted, quiet, dropout };
  MicSilenceCause silenceCause();
  // An unmuted microphone may stay silent (the user listens): the mute's end
  // is read from the sound server, not waited for in the audio.
  void watchMicMute();
  void logMicHealth();
  // Called off the mix strand only.
  void stopMicDrain();

  // ---- drain supervisor and announcements (mix strand) ----------------------
  void announceMicSilence();
  void announceMicMuted();
  void micUnmuted();
  void micDeliveringAgain();
  void announceMicRestored();
  void startDrainSupervisor(int generation);
  void superviseDrain(int generation);

  // ---- microphone engine build (engine strand) ------------------------------
  void startMicEngine(int generation, std::shared_ptr<MicEngine> given, std::optional<int> epoch);
  void stopMicEngineAndTap();

  // ---- hardware teardown ----------------------------------------------------
  void teardownHardware();
  void releaseMicEngine(const std::function<void()>& completion);

  // ---- default input watch and rebuilds (mix strand) ------------------------
  void installDefaultInputListener();
  void removeDefaultInputListener();
  std::optional<std::uint32_t> lidAdjusted(std::optional<std::uint32_t> device);
  void defaultInputChanged();
  void requestMicRebuildLater(const QString& reason);
  void requestMicRebuild(const QString& reason);
  void scheduleMicRebuild(const QString& reason, double at);
  void micRebuildDue(const QString& reason);
  void beginMicRebuild(const QString& reason, bool newRequest, bool freshEngine, int restartGeneration, int attempt);
  void armMicRebuildDeadline(int epoch, const QString& reason);
  bool stillCurrent(int generation, int epoch);
  // Swaps a new engine in when the epoch still matches; returns the old one.
  std::optional<std::shared_ptr<MicEngine>> swapEngine(int epoch, std::shared_ptr<MicEngine> replacement);
  void rebuildMicPath(int generation, int epoch, bool freshEngine, int attempt, const QString& reason, int restartGeneration);
  void takeDownLateRebuild();
  void micRebuildSucceeded(int epoch, const QString& reason);
  void afterMicRebuild(const QString& reason);
  void micRebuildFailed(int epoch, int attempt, const QString& error, const QString& reason, int restartGeneration);
  void micRebuildStuck(int epoch, const QString& reason);
};

}  // namespace brevio
