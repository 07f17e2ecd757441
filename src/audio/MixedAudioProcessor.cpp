#include "audio/MixedAudioProcessor.h"

#include <QCoreApplication>
#include <QPointer>
#include <cmath>
#include <thread>
#include <utility>

#include "audio/AudioEngineGraveyard.h"
#include "audio/AudioInputDevices.h"
#include "audio/AudioLog.h"
#include "audio/AudioPermissions.h"
#include "audio/MeetingAudioInsurance.h"
#include "audio/PulseContext.h"
#include "audio/QueueSync.h"
#include "platform/UserDefaults.h"

namespace brevio {
namespace {

constexpr double kTargetRate = 16000;
const QString kMicFailedUser =
    QStringLiteral("The microphone didn't start. Reconnect it or pick another mic in your sound settings.");
const QString kRecordingEnded = QStringLiteral("This recording has already ended.");

std::mutex g_shutdownLock;
int g_outstandingShutdowns = 0;
int g_abandonedShutdowns = 0;

std::uint64_t nowNanos() { return static_cast<std::uint64_t>(Clock::shared().monotonic().count()) * 1'000'000ULL + 1; }
double nowSeconds() { return double(Clock::shared().monotonic().count()) / 1000.0; }

void postMain(std::function<void()> work) {
  if (auto* app = QCoreApplication::instance()) QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// Engine strands given up as stuck are never destroyed: their thread may be
// blocked inside the client library, and joining it would hang us too.
void keepStrandForever(std::shared_ptr<SerialExecutor> strand) {
  static std::mutex lock;
  static auto* kept = new std::vector<std::shared_ptr<SerialExecutor>>();
  std::scoped_lock guard(lock);
  kept->push_back(std::move(strand));
}

std::shared_ptr<SerialExecutor> makeMicEngineQueue() {
  return std::make_shared<SerialExecutor>(QStringLiteral("in.corvellan.Brevio.mic.engine"));
}

QString rateText(double rate) { return QString::number(rate, 'f', 1); }

int watchServerDefaultInput(std::function<void()> changed) {
  if (!PulseContext::serverConfigured()) return 0;
  auto context = PulseContext::shared();
  if (!context) return 0;
  return context->addChangeListener([changed](PulseContext::Change change) {
    if (change == PulseContext::Change::server || change == PulseContext::Change::devices) changed();
  });
}

void unwatchServerDefaultInput(int id) {
  if (id == 0) return;
  if (auto context = PulseContext::shared()) context->removeChangeListener(id);
}

}  // namespace

class MixedAudioProcessor::Impl {
 public:
  explicit Impl(MixedAudioProcessor& owner) : self(owner) {}

  MixedAudioProcessor& self;
  std::weak_ptr<MixedAudioProcessor> weak;

  SerialExecutor mixQueue{QStringLiteral("in.corvellan.Brevio.mix")};
  SerialExecutor drainQueue{QStringLiteral("in.corvellan.Brevio.mic.drain")};
  std::mutex engineQueueLock;
  std::shared_ptr<SerialExecutor> engineQueue = makeMicEngineQueue();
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
  std::atomic<std::uint64_t> drainLastTick{0};
  std::atomic<bool> drainArmed{false};
  std::atomic<std::uint64_t> sysLoudSamples{0};

  // Mix strand.
  std::unique_ptr<ClockTimer> supervisor;
  std::uint64_t supervisedSince = 0;
  bool drainStallAnnounced = false;
  bool micSilenceAnnounced = false;
  bool micOutageAnnounced = false;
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
  std::function<void(bool)> onMicStateChange;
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

  // ---- shutdown claim -------------------------------------------------------
  void claimShutdown() {
    std::scoped_lock guard(claimLock);
    if (claimHeld || claimReturned) return;
    claimHeld = true;
    std::scoped_lock counters(g_shutdownLock);
    g_outstandingShutdowns += 1;
  }
  void abandonShutdown() {
    std::scoped_lock guard(claimLock);
    if (!claimHeld || claimReturned || claimAbandoned) return;
    claimAbandoned = true;
    std::scoped_lock counters(g_shutdownLock);
    g_abandonedShutdowns += 1;
  }
  void returnShutdown() {
    std::scoped_lock guard(claimLock);
    if (!claimHeld || claimReturned) return;
    claimReturned = true;
    std::scoped_lock counters(g_shutdownLock);
    g_outstandingShutdowns -= 1;
    if (claimAbandoned) g_abandonedShutdowns -= 1;
  }

  // ---- mixing (mix strand) ---------------------------------------------------
  void handleMicChunk(const std::vector<float>& chunk) {
    if (finalized || paused) return;
    self.m_mix.addMic(chunk, isSystemActive());
  }

  void handleSystemChunk(const std::vector<float>& chunk) {
    if (finalized || paused) return;
    if (self.m_mix.addSystem(chunk)) {
      postMain([] { UserDefaults::standard().set(QLatin1String(kSystemAudioGrantedKey), true); });
    }
    sysLoudSamples.store(self.m_mix.loudSystemSamples());
  }

  void notifySystemAudioState(bool active) {
    if (!onSystemAudioStateChange) return;
    auto callback = onSystemAudioStateChange;
    postMain([callback, active] { callback(active); });
  }

  void notifyMicState(bool working) {
    if (!onMicStateChange) return;
    auto callback = onMicStateChange;
    postMain([callback, working] { callback(working); });
  }

  void markHardwareStarted() {
    hardwareStarted = true;
    self.m_mix.resetWindow(nowNanos());
  }

  void systemTapFailed(const QString& message) {
    const bool wasActive = isSystemActive();
    {
      std::scoped_lock guard(sysStateLock);
      systemAudioActive = false;
      systemAudioError = message;
    }
    self.m_mix.flush();
    if (wasActive) notifySystemAudioState(false);
  }

  void installSystemCallbacks(bool withFailure) {
    std::weak_ptr<MixedAudioProcessor> w = weak;
    systemTap->setOnSamples([w](const std::vector<float>& samples) {
      if (auto strong = w.lock()) strong->m_impl->onMix([samples](Impl& impl) { impl.handleSystemChunk(samples); });
    });
    systemTap->setOnRebuilt([w] {
      if (auto strong = w.lock()) strong->m_impl->onMix([](Impl& impl) { impl.self.m_mix.flush(); });
    });
    if (withFailure) {
      systemTap->setOnFailure([w](const QString& message) {
        if (auto strong = w.lock()) strong->m_impl->onMix([message](Impl& impl) { impl.systemTapFailed(message); });
      });
    }
  }

  // ---- microphone drain (drain strand) ---------------------------------------
  bool reconfigureMicDrain(std::optional<int> epoch, std::unique_ptr<SampleConverter> converter,
                           InputDownmixer downmixer, std::shared_ptr<MicTapHealth> health,
                           const MicEngine::Format& format) {
    if (epoch) {
      const bool current = runSync(mixQueue, [&] { return engineEpoch == *epoch; });
      if (!current) return false;
    }
    micRing.drain([this](const AudioCaptureRing::Drained& block) { drainMicRing(block); });
    drainConverter = std::move(converter);
    drainMixer = std::move(downmixer);
    micHealth = std::move(health);
    lastMicHealthLogAt = nowNanos();
    micRing.configure({format.sampleRate, format.channels, true, format.isFloat32}, 4);
    return true;
  }

  void armMicDrain(int generation) {
    if (drainTimer) return;
    const bool current = runSync(mixQueue, [&] { return captureGeneration == generation && !torndown; });
    if (!current) return;
    std::weak_ptr<MixedAudioProcessor> w = weak;
    drainTimer = Clock::shared().schedule(
        Milliseconds(50),
        [w] {
          if (auto strong = w.lock()) strong->m_impl->drainTick();
        },
        Milliseconds(50));
    drainArmed.store(true);
  }

  void drainTick() {
    drainLastTick.store(nowNanos());
    micRing.drain([this](const AudioCaptureRing::Drained& block) { drainMicRing(block); });
    micSilenceTick();
    logMicHealth();
  }

  void drainMicRing(const AudioCaptureRing::Drained& block) {
    if (block.droppedFrames > 0) {
      qCWarning(lcMixedAudio) << "Mic ring overflowed, dropped" << block.droppedFrames << "frames";
    }
    if (block.frames == 0 || !drainConverter || !drainMixer) return;
    if (drainConverter->inputRate() != block.sampleRate || block.channels != drainMixer->channels()) {
      qCWarning(lcMixedAudio) << "Dropping" << block.frames << "mic frames captured in a stale format";
      return;
    }
    const auto mono = drainMixer->process(block);
    if (!mono) return;
    std::vector<float> chunk = drainConverter->convert(mono->data(), static_cast<long>(mono->size()));
    if (chunk.empty()) return;
    if (micHealth) micHealth->record(chunk, nowNanos());
    double sum = 0;
    for (float s : chunk) sum += double(s) * double(s);
    micSilence.add(static_cast<std::uint64_t>(block.frames), sum, chunk.size());
    onMix([chunk = std::move(chunk)](Impl& impl) { impl.handleMicChunk(chunk); });
  }

  void micSilenceTick() {
    using MicSilenceWatchdog::Action;
    if (micSilencePaused) return;
    switch (micSilence.tick(sysLoudSamples.load(), nowSeconds())) {
      case Action::none:
        break;
      case Action::rebuild:
        qCCritical(lcMixedAudio)
            << "Mic delivered nothing for 10 s while the call was audible — rebuilding the mic engine";
        requestMicRebuildLater(QStringLiteral("mic delivered silence"));
        break;
      case Action::rebuildAndNotify:
        qCCritical(lcMixedAudio) << "Mic delivered nothing for 10+ s — rebuilding the mic engine and telling the user";
        requestMicRebuildLater(QStringLiteral("mic delivered silence"));
        onMix([](Impl& impl) { impl.announceMicSilence(); });
        break;
      case Action::notify:
        qCCritical(lcMixedAudio) << "Mic still delivering nothing after a rebuild — telling the user";
        onMix([](Impl& impl) { impl.announceMicSilence(); });
        break;
      case Action::restored:
        qCInfo(lcMixedAudio) << "Mic is delivering audio again";
        onMix([](Impl& impl) { impl.micDeliveringAgain(); });
        break;
    }
  }

  void logMicHealth() {
    if (!micHealth) return;
    const std::uint64_t now = nowNanos();
    if (now - lastMicHealthLogAt < 60'000'000'000ULL) return;
    lastMicHealthLogAt = now;
    qCInfo(lcMixedAudio).noquote() << QStringLiteral("mic health: %1").arg(micHealth->summary(now));
  }

  // Called off the mix strand only.
  void stopMicDrain() {
    runSync(drainQueue, [this] {
      drainTimer.reset();
      drainArmed.store(false);
      micRing.drain([this](const AudioCaptureRing::Drained& block) { drainMicRing(block); });
      drainConverter.reset();
      drainMixer.reset();
      if (micHealth) {
        qCInfo(lcMixedAudio).noquote() << QStringLiteral("mic health at stop: %1").arg(micHealth->summary(nowNanos()));
        micHealth.reset();
      }
    });
    micRing.configure({}, 4);
  }

  // ---- drain supervisor and announcements (mix strand) ----------------------
  void announceMicSilence() {
    if (!hardwareStarted || torndown || micSilenceAnnounced) return;
    micSilenceAnnounced = true;
    notifyMicState(false);
  }

  void micDeliveringAgain() {
    if (!micSilenceAnnounced) return;
    micSilenceAnnounced = false;
    announceMicRestored();
  }

  void announceMicRestored() {
    if (micOutageAnnounced || micSilenceAnnounced || drainStallAnnounced) return;
    notifyMicState(true);
  }

  void startDrainSupervisor(int generation) {
    if (supervisor || generation != captureGeneration || torndown) return;
    supervisedSince = nowNanos();
    std::weak_ptr<MixedAudioProcessor> w = weak;
    supervisor = Clock::shared().schedule(
        Milliseconds(1000),
        [w, generation] {
          if (auto strong = w.lock()) strong->m_impl->superviseDrain(generation);
        },
        Milliseconds(1000));
  }

  void superviseDrain(int generation) {
    if (!hardwareStarted || torndown || generation != captureGeneration) return;
    const std::uint64_t now = nowNanos();
    const std::uint64_t reference = std::max(drainLastTick.load(), supervisedSince);
    const double gap = reference < now ? double(now - reference) / 1e9 : 0;
    if (gap > 3 && drainArmed.load()) {
      if (drainStallAnnounced) return;
      drainStallAnnounced = true;
      qCCritical(lcMixedAudio).noquote()
          << QStringLiteral("Mic drain has not ticked for %1 s — telling the user").arg(static_cast<long>(gap));
      notifyMicState(false);
    } else if (gap > 3) {
      qCCritical(lcMixedAudio).noquote() << QStringLiteral(
                                                "Mic drain timer was not running %1 s into the meeting — starting it")
                                                .arg(static_cast<long>(gap));
      supervisedSince = now;
      onDrain([generation](Impl& impl) { impl.armMicDrain(generation); });
    } else if (drainStallAnnounced) {
      drainStallAnnounced = false;
      qCInfo(lcMixedAudio) << "Mic drain is ticking again";
      announceMicRestored();
    }
  }

  // ---- microphone engine build (engine strand) ------------------------------
  void startMicEngine(int generation, std::shared_ptr<MicEngine> given, std::optional<int> epoch) {
    auto micEngine = given ? given : currentEngine();
    const auto failed = [](const QString& technical) { return AudioStartError(kMicFailedUser, technical, true); };

    const auto chosen = runSync(mixQueue, [this] { return chosenInputUID; });
    const auto resolution = AudioInputDevices::device(chosen);
    bool missing = false;
    std::optional<std::uint32_t> candidate;
    std::optional<QString> candidateName;
    bool candidateIsDefault = false;
    if (const auto* c = std::get_if<AudioInputDevices::Chosen>(&resolution)) {
      candidate = c->device.id;
      candidateName = c->device.uid;
    } else {
      if (const auto* m = std::get_if<AudioInputDevices::Missing>(&resolution)) {
        qCInfo(lcMixedAudio).noquote()
            << QStringLiteral("The chosen input (%1) is not connected — recording from the system default").arg(m->uid);
        missing = true;
      }
      candidate = AudioInputDevices::defaultInputDevice();
      candidateIsDefault = true;
    }
    bool substituted = false;
    const auto lid = AudioInputDevices::lidSubstitution(candidate);
    if (const auto* use = std::get_if<AudioInputDevices::Use>(&lid)) {
      qCInfo(lcMixedAudio).noquote()
          << QStringLiteral("The lid is closed — recording from %1 instead of the built-in mic").arg(use->device.name);
      candidate = use->device.id;
      candidateName = use->device.uid;
      substituted = true;
    } else if (std::holds_alternative<AudioInputDevices::NoMic>(lid)) {
      qCCritical(lcMixedAudio) << "The lid is closed and there is no other mic — the built-in one hears nothing";
    }
    // The default is bound by name too: a recording keeps its device until
    // the default-input watch decides to rebuild.
    const std::optional<QString> bindTo = (candidateIsDefault && !substituted) ? std::nullopt : candidateName;
    if (const auto error = micEngine->setDevice(bindTo)) {
      if (!substituted) missing = true;
      qCCritical(lcMixedAudio).noquote() << QStringLiteral("Could not record from %1: %2")
                                                .arg(substituted ? QStringLiteral("the lid stand-in")
                                                                 : QStringLiteral("the chosen input"),
                                                     *error);
    }
    const auto format = micEngine->inputFormat().value_or(MicEngine::Format{0, 0, true});
    if (!(format.sampleRate > 0) || format.channels < 1) {
      throw failed(QStringLiteral("input has no valid format yet (%1 Hz, %2 ch)")
                       .arg(rateText(format.sampleRate))
                       .arg(format.channels));
    }
    auto converter = SampleConverter::make(format.sampleRate, 1);
    if (!converter) {
      throw failed(
          QStringLiteral("no converter from %1 Hz to %2 Hz").arg(rateText(format.sampleRate), rateText(kTargetRate)));
    }
    auto downmixer =
        InputDownmixer::make(format.channels, format.sampleRate, static_cast<long>(format.sampleRate * 0.25));
    if (!downmixer) {
      throw failed(
          QStringLiteral("no downmixer for %1 ch at %2 Hz").arg(format.channels).arg(rateText(format.sampleRate)));
    }
    if (!format.isFloat32) qCCritical(lcMixedAudio) << "Input node format is not Float32 — mic audio will be dropped";
    auto health = std::make_shared<MicTapHealth>(nowNanos());
    const bool configured = runSync(drainQueue, [&] {
      return reconfigureMicDrain(epoch, std::move(converter), std::move(*downmixer), health, format);
    });
    if (!configured) throw failed(QStringLiteral("superseded by a fresh rebuild"));

    auto token = std::make_shared<MicTapToken>();
    micEngine->removeTap();
    AudioCaptureRing* ring = &micRing;
    micEngine->installTap([token, ring, health](std::span<const AudioBufferView> buffers, long frames) {
      if (!token->live.load()) return;
      ring->write(buffers);
      health->recordCallback(static_cast<std::uint64_t>(frames), nowNanos());
    });
    if (const auto error = micEngine->start()) {
      micEngine->removeTap();
      throw std::runtime_error(error->toStdString());
    }
    const bool committed = runSync(mixQueue, [&] {
      if (epoch && *epoch != engineEpoch) return false;
      {
        std::scoped_lock guard(tokenLock);
        if (currentTapToken) currentTapToken->live.store(false);
        currentTapToken = token;
        token->live.store(true);
      }
      if (observedEngine != micEngine.get()) {
        observedEngine = micEngine.get();
        std::weak_ptr<MixedAudioProcessor> w = weak;
        micEngine->setConfigurationChangeHandler([w] {
          if (auto strong = w.lock())
            strong->m_impl->requestMicRebuildLater(QStringLiteral("audio configuration changed"));
        });
      }
      return true;
    });
    if (!committed) {
      micEngine->stop();
      throw failed(QStringLiteral("superseded by a fresh rebuild"));
    }
    onDrain([generation](Impl& impl) { impl.armMicDrain(generation); });
    onMix([generation](Impl& impl) { impl.startDrainSupervisor(generation); });
    onDrain([](Impl& impl) { impl.micSilence.resetRun(); });

    auto device = micEngine->currentDevice();
    if (!device) device = AudioInputDevices::defaultInputDevice();
    onMix([device, missing, epoch](Impl& impl) {
      if (!epoch || *epoch == impl.engineEpoch) {
        impl.micInputDeviceID = device;
        impl.chosenInputMissing = missing;
      }
    });
    QString deviceName = QStringLiteral("unknown");
    if (device) deviceName = AudioInputDevices::nameOf(*device).value_or(QStringLiteral("device %1").arg(*device));
    const QString source = !chosen   ? QStringLiteral("system default")
                           : missing ? QStringLiteral("system default — the chosen mic is not connected")
                                     : QStringLiteral("your choice");
    qCInfo(lcMixedAudio).noquote() << QStringLiteral("Mic tap built at %1 Hz / %2 ch on %3 (%4)")
                                          .arg(static_cast<long>(format.sampleRate))
                                          .arg(format.channels)
                                          .arg(deviceName, source);
    onMix([epoch](Impl& impl) {
      if (impl.torndown || (epoch && *epoch != impl.engineEpoch)) return;
      impl.installDefaultInputListener();
    });
  }

  void stopMicEngineAndTap() {
    auto micEngine = currentEngine();
    if (!micEngine) return;
    if (micEngine->isRunning()) micEngine->stop();
    micEngine->removeTap();
  }

  // ---- hardware teardown ----------------------------------------------------
  void teardownHardware() {
    removeDefaultInputListener();
    rebuildGuard.reset();
    deviceChase = {};
    hardwareStarted = false;
    torndown = true;
    captureGeneration += 1;
    supervisor.reset();
    drainStallAnnounced = false;
    rebuildDeadline.reset();
    rebuildTimers.clear();
  }

  void releaseMicEngine(const std::function<void()>& completion) {
    auto micEngine = currentEngine();
    if (micEngine) {
      micEngine->setConfigurationChangeHandler(nullptr);
      if (micEngine->isRunning()) micEngine->stop();
    }
    turnTokenOff();
    returnShutdown();
    if (completion) completion();
  }

  // ---- default input watch and rebuilds (mix strand) ------------------------
  void installDefaultInputListener() {
    if (defaultInputWatch != 0 || !self.m_deps.watchDefaultInput) return;
    std::weak_ptr<MixedAudioProcessor> w = weak;
    defaultInputWatch = self.m_deps.watchDefaultInput([w] {
      if (auto strong = w.lock()) strong->m_impl->onMix([](Impl& impl) { impl.defaultInputChanged(); });
    });
    if (defaultInputWatch == 0) {
      qCCritical(lcMixedAudio) << "Could not observe the default input device (status -1)";
    }
  }

  void removeDefaultInputListener() {
    if (defaultInputWatch == 0) return;
    if (self.m_deps.unwatchDefaultInput) self.m_deps.unwatchDefaultInput(defaultInputWatch);
    defaultInputWatch = 0;
  }

  std::optional<std::uint32_t> lidAdjusted(std::optional<std::uint32_t> device) {
    const auto lid = AudioInputDevices::lidSubstitution(device);
    if (const auto* use = std::get_if<AudioInputDevices::Use>(&lid)) return use->device.id;
    return device;
  }

  void defaultInputChanged() {
    if (!hardwareStarted || torndown) return;
    if (chosenInputUID && !chosenInputMissing) {
      // Server events arrive for every change; stay quiet unless the default moved.
      return;
    }
    const auto target = lidAdjusted(AudioInputDevices::defaultInputDevice());
    if ((micInputDeviceID && micInputDeviceID == target) || (!micInputDeviceID && !target)) return;
    qCInfo(lcMixedAudio).noquote() << QStringLiteral("Default input device changed (%1 → %2)")
                                          .arg(micInputDeviceID ? QString::number(*micInputDeviceID)
                                                                : QStringLiteral("unknown"),
                                               target ? QString::number(*target) : QStringLiteral("none"));
    requestMicRebuild(QStringLiteral("default input device changed"));
  }

  void requestMicRebuildLater(const QString& reason) {
    onMix([reason](Impl& impl) { impl.requestMicRebuild(reason); });
  }

  void requestMicRebuild(const QString& reason) {
    using Kind = MicRebuildGuard::Decision::Kind;
    if (!hardwareStarted || torndown) return;
    const auto decision = rebuildGuard.request(nowSeconds());
    switch (decision.kind) {
      case Kind::scheduled:
        qCInfo(lcMixedAudio).noquote() << QStringLiteral("Mic rebuild requested (%1), settling first").arg(reason);
        scheduleMicRebuild(reason, decision.at);
        break;
      case Kind::rescheduled:
        scheduleMicRebuild(reason, decision.at);
        break;
      case Kind::ignored:
        qCInfo(lcMixedAudio).noquote()
            << QStringLiteral("Ignoring an audio configuration change from our own mic rebuild (%1)").arg(reason);
        break;
      case Kind::queued:
        qCInfo(lcMixedAudio).noquote()
            << QStringLiteral("Mic rebuild requested (%1) while one is running — queued").arg(reason);
        break;
    }
  }

  void scheduleMicRebuild(const QString& reason, double at) {
    const double delay = std::max(0.0, at - nowSeconds());
    std::weak_ptr<MixedAudioProcessor> w = weak;
    rebuildTimers.push_back(
        Clock::shared().schedule(Milliseconds(static_cast<long>(std::ceil(delay * 1000))), [w, reason] {
          if (auto strong = w.lock()) strong->m_impl->onMix([reason](Impl& impl) { impl.micRebuildDue(reason); });
        }));
    if (rebuildTimers.size() > 32) rebuildTimers.erase(rebuildTimers.begin());
  }

  void micRebuildDue(const QString& reason) {
    if (!hardwareStarted || torndown) {
      rebuildGuard.reset();
      return;
    }
    if (rebuildGuard.rebuilding || !rebuildGuard.dueAt) return;
    if (*rebuildGuard.dueAt - 0.001 > nowSeconds()) {
      scheduleMicRebuild(reason, *rebuildGuard.dueAt);
      return;
    }
    rebuildGuard.begin(nowSeconds());
    beginMicRebuild(reason, true, false, 0, 0);
  }

  void beginMicRebuild(const QString& reason, bool newRequest, bool freshEngine, int restartGeneration, int attempt) {
    if (!hardwareStarted || torndown) {
      rebuildGuard.reset();
      return;
    }
    if (newRequest) {
      if (stuckRebuilds >= 4) {
        if (lastExhaustedRebuildAt && nowSeconds() - *lastExhaustedRebuildAt < 300) return;
        lastExhaustedRebuildAt = nowSeconds();
      }
      micRestartGeneration += 1;
      restartGeneration = micRestartGeneration;
    }
    if (restartGeneration != micRestartGeneration) return;
    rebuildGuard.lastAttemptAt = nowSeconds();
    const int generation = captureGeneration;
    const int epoch = engineEpoch;
    const bool fresh = freshEngine || abandonNextEngine;
    abandonNextEngine = false;
    armMicRebuildDeadline(epoch, reason);
    onEngine([=](Impl& impl) { impl.rebuildMicPath(generation, epoch, fresh, attempt, reason, restartGeneration); });
  }

  void armMicRebuildDeadline(int epoch, const QString& reason) {
    std::weak_ptr<MixedAudioProcessor> w = weak;
    rebuildDeadline =
        Clock::shared().schedule(Milliseconds(static_cast<long>(rebuildDeadlineSeconds * 1000)), [w, epoch, reason] {
          if (auto strong = w.lock())
            strong->m_impl->onMix([epoch, reason](Impl& impl) { impl.micRebuildStuck(epoch, reason); });
        });
  }

  bool stillCurrent(int generation, int epoch) {
    return runSync(mixQueue, [&] {
      return captureGeneration == generation && hardwareStarted && !torndown && engineEpoch == epoch;
    });
  }

  // Swaps a new engine in when the epoch still matches; returns the old one.
  std::optional<std::shared_ptr<MicEngine>> swapEngine(int epoch, std::shared_ptr<MicEngine> replacement) {
    return runSync(mixQueue, [&]() -> std::optional<std::shared_ptr<MicEngine>> {
      if (engineEpoch != epoch) return std::nullopt;
      observedEngine = nullptr;
      turnTokenOff();
      std::scoped_lock guard(engineLock);
      auto old = engine;
      if (old) old->setConfigurationChangeHandler(nullptr);
      engine = std::move(replacement);
      return old;
    });
  }

  void rebuildMicPath(int generation, int epoch, bool freshEngine, int attempt, const QString& reason,
                      int restartGeneration) {
    if (!stillCurrent(generation, epoch)) return;
    setStep(QStringLiteral("replacing the engine"));
    std::shared_ptr<MicEngine> chosen;
    if (freshEngine) {
      auto replacement = self.m_deps.makeEngine();
      auto old = swapEngine(epoch, replacement);
      if (!old) return;
      AudioEngineGraveyard::keepForever(*old);
      chosen = replacement;
    } else if (attempt > 0) {
      if (!stillCurrent(generation, epoch)) return;
      chosen = currentEngine();
    } else {
      if (auto running = currentEngine(); running && running->isRunning()) running->stop();
      auto replacement = self.m_deps.makeEngine();
      if (!stillCurrent(generation, epoch)) return;
      auto old = swapEngine(epoch, replacement);
      if (!old) return;
      AudioEngineGraveyard::retire(*old);
      chosen = replacement;
    }
    if (!chosen) return;
    setStep(QStringLiteral("stopping the engine"));
    if (chosen->isRunning()) chosen->stop();
    const bool current = runSync(mixQueue, [&] {
      if (!(captureGeneration == generation && hardwareStarted && !torndown && engineEpoch == epoch)) return false;
      turnTokenOff();
      self.m_mix.flush();
      return true;
    });
    if (!current) return;
    setStep(QStringLiteral("starting the mic"));
    try {
      startMicEngine(generation, chosen, epoch);
    } catch (const std::exception& error) {
      if (!stillCurrent(generation, epoch)) return;
      const int next = attempt + 1;
      const auto* startError = dynamic_cast<const AudioStartError*>(&error);
      const QString text = startError ? startError->technical() : QString::fromUtf8(error.what());
      if (next == 1 || next % 10 == 0) {
        AudioInputDevices::logAudioDiagnostics(QStringLiteral("mic rebuild failed (attempt %1)").arg(next),
                                               currentEngine().get());
      }
      onMix([=](Impl& impl) { impl.micRebuildFailed(epoch, next, text, reason, restartGeneration); });
      return;
    }
    const int state = runSync(mixQueue, [&] {
      if (captureGeneration != generation || !hardwareStarted || torndown) return 0;
      if (engineEpoch != epoch) return 1;
      return 2;
    });
    if (state == 0) {
      qCInfo(lcMixedAudio) << "Mic rebuild finished after the recording had stopped — taking it back down";
      takeDownLateRebuild();
    } else if (state == 1) {
      qCInfo(lcMixedAudio) << "A rebuild that missed its deadline came back — dropping its engine";
      if (chosen->isRunning()) chosen->stop();
    } else {
      qCInfo(lcMixedAudio).noquote() << QStringLiteral("Mic path rebuilt (%1)%2")
                                            .arg(reason, attempt > 0 ? QStringLiteral(" (attempt %1)").arg(attempt + 1)
                                                                     : QString());
      onMix([epoch, reason](Impl& impl) { impl.micRebuildSucceeded(epoch, reason); });
    }
  }

  void takeDownLateRebuild() {
    stopMicDrain();
    onMix([](Impl& impl) { impl.removeDefaultInputListener(); });
    if (auto micEngine = currentEngine()) {
      micEngine->setConfigurationChangeHandler(nullptr);
      if (micEngine->isRunning()) micEngine->stop();
    }
    turnTokenOff();
  }

  void micRebuildSucceeded(int epoch, const QString& reason) {
    if (engineEpoch != epoch) return;
    rebuildDeadline.reset();
    stuckRebuilds = 0;
    lastExhaustedRebuildAt.reset();
    rebuildsCompleted.fetch_add(1);
    afterMicRebuild(reason);
    if (micOutageAnnounced) {
      micOutageAnnounced = false;
      announceMicRestored();
    }
  }

  void afterMicRebuild(const QString& reason) {
    if (const auto followUp = rebuildGuard.finish(nowSeconds())) {
      qCInfo(lcMixedAudio) << "A device change arrived during the rebuild — rebuilding again";
      scheduleMicRebuild(reason, *followUp);
      return;
    }
    std::optional<std::uint32_t> expected;
    if (!chosenInputUID || chosenInputMissing) {
      expected = AudioInputDevices::defaultInputDevice();
    } else {
      expected = AudioInputDevices::deviceID(*chosenInputUID);
    }
    const auto target = (micInputDeviceID && micInputDeviceID == expected) ? expected : lidAdjusted(expected);
    switch (deviceChase.step(micInputDeviceID, target)) {
      case MicDeviceChase::Answer::same:
        break;
      case MicDeviceChase::Answer::giveUp:
        qCCritical(lcMixedAudio)
            << "The default input kept moving under 3 rebuilds — leaving it to the silence watchdog";
        break;
      case MicDeviceChase::Answer::chase: {
        qCInfo(lcMixedAudio).noquote()
            << QStringLiteral(
                   "Rebuilt against a device that is no longer the default input (now %1) — rebuilding again")
                   .arg(target ? QString::number(*target) : QStringLiteral("none"));
        const double now = nowSeconds();
        rebuildGuard.pendingSince = now;
        rebuildGuard.dueAt = now + 0.6;
        scheduleMicRebuild(QStringLiteral("default input moved during the rebuild"), now + 0.6);
        break;
      }
    }
  }

  void micRebuildFailed(int epoch, int attempt, const QString& error, const QString& reason, int restartGeneration) {
    if (engineEpoch != epoch) return;
    rebuildDeadline.reset();
    if (attempt == 7 && !micOutageAnnounced) {
      micOutageAnnounced = true;
      qCCritical(lcMixedAudio).noquote() << QStringLiteral("Mic rebuild still failing after 7 attempts: %1").arg(error);
      notifyMicState(false);
    } else {
      qCCritical(lcMixedAudio).noquote() << QStringLiteral("Mic rebuild failed, retrying: %1").arg(error);
    }
    const double delay = std::min(2.0, attempt * 0.5);
    std::weak_ptr<MixedAudioProcessor> w = weak;
    rebuildTimers.push_back(Clock::shared().schedule(Milliseconds(static_cast<long>(delay * 1000)), [=] {
      if (auto strong = w.lock()) {
        strong->m_impl->onMix(
            [=](Impl& impl) { impl.beginMicRebuild(reason, false, false, restartGeneration, attempt); });
      }
    }));
  }

  void micRebuildStuck(int epoch, const QString& reason) {
    if (engineEpoch != epoch || !hardwareStarted || torndown) return;
    rebuildDeadline.reset();
    QString step;
    {
      std::scoped_lock guard(stepLock);
      step = rebuildStep;
    }
    stuckRebuilds += 1;
    engineEpoch += 1;
    micRestartGeneration += 1;
    {
      std::scoped_lock guard(engineQueueLock);
      keepStrandForever(engineQueue);
      engineQueue = makeMicEngineQueue();
    }
    turnTokenOff();
    if (!micOutageAnnounced) {
      micOutageAnnounced = true;
      notifyMicState(false);
    }
    if (stuckRebuilds > 3) {
      qCCritical(lcMixedAudio).noquote()
          << QStringLiteral(
                 "Mic rebuild stuck %1 times in a row (%2) — no more automatic rebuilds; a later device change "
                 "gets one on a fresh engine")
                 .arg(stuckRebuilds)
                 .arg(step);
      abandonNextEngine = true;
      rebuildGuard.reset();
      return;
    }
    qCCritical(lcMixedAudio).noquote()
        << QStringLiteral(
               "Mic rebuild stuck in the sound server for %1 s (%2) — giving up on it and rebuilding on a fresh engine")
               .arg(static_cast<long>(rebuildDeadlineSeconds))
               .arg(step);
    rebuildGuard.reset();
    const QString next = reason + QStringLiteral(", after a stuck rebuild");
    onMix([next](Impl& impl) { impl.beginMicRebuild(next, true, true, 0, 0); });
  }
};

// ---------------------------------------------------------------------------

std::shared_ptr<MixedAudioProcessor> MixedAudioProcessor::make() {
  Dependencies deps;
  deps.makeEngine = makePulseMicEngine;
  deps.watchDefaultInput = watchServerDefaultInput;
  deps.unwatchDefaultInput = unwatchServerDefaultInput;
  return make(std::move(deps));
}

std::shared_ptr<MixedAudioProcessor> MixedAudioProcessor::make(Dependencies dependencies) {
  if (!dependencies.makeEngine) dependencies.makeEngine = makePulseMicEngine;
  std::shared_ptr<MixedAudioProcessor> processor(new MixedAudioProcessor(std::move(dependencies)));
  processor->m_impl->weak = processor;
  return processor;
}

MixedAudioProcessor::MixedAudioProcessor(Dependencies dependencies)
    : m_deps(std::move(dependencies)), m_impl(std::make_unique<Impl>(*this)) {
  m_voiceRing.beginBuild(16000);
  m_impl->engine = m_deps.makeEngine();
  m_mix.liveChannels = &m_liveChannels;
  m_mix.onAppend = [this](std::span<const float> mix, std::span<const float>, std::span<const float>) {
    Impl& impl = *m_impl;
    if (impl.audioBufferCallback) impl.audioBufferCallback(std::vector<float>(mix.begin(), mix.end()));
    if (impl.onLevel) impl.onLevel(m_mix.displayLevel());
    if (m_voiceMeter.isRunning()) m_voiceRing.write(mix.data(), static_cast<long>(mix.size()));
  };
}

MixedAudioProcessor::~MixedAudioProcessor() {
  Impl& impl = *m_impl;
  // The last reference may be dropped by work running on one of our own
  // strands; a strand cannot wait for itself, so the strands then go away on
  // the main thread.
  const bool onOwnStrand =
      impl.mixQueue.isCurrent() || impl.drainQueue.isCurrent() || impl.currentEngineQueue()->isCurrent();
  m_voiceMeter.stop();
  impl.systemTap->stop();
  auto cancelDrain = [&impl] {
    impl.drainTimer.reset();
    impl.drainArmed.store(false);
  };
  auto cancelMix = [&impl] {
    impl.supervisor.reset();
    impl.rebuildDeadline.reset();
    impl.rebuildTimers.clear();
    impl.removeDefaultInputListener();
  };
  // Timers are cancelled on the strand that owns them.
  runSync(impl.drainQueue, cancelDrain);
  runSync(impl.mixQueue, cancelMix);
  std::shared_ptr<MicEngine> engine;
  {
    std::scoped_lock guard(impl.engineLock);
    engine = std::move(impl.engine);
  }
  if (engine) engine->setConfigurationChangeHandler(nullptr);
  impl.turnTokenOff();
  // Never released while the server may still be busy with it.
  AudioEngineGraveyard::retire(std::move(engine));
  if (onOwnStrand) {
    Impl* orphan = m_impl.release();
    postMain([orphan] { delete orphan; });
  }
}

void MixedAudioProcessor::setPreRoll(PreRoll preRoll) {
  runSync(m_impl->mixQueue, [&] { m_impl->preRoll = std::move(preRoll); });
}

void MixedAudioProcessor::setRecovery(std::shared_ptr<MeetingAudioInsurance> recovery) {
  runSync(m_impl->mixQueue, [&] {
    m_impl->recovery = std::move(recovery);
    m_mix.insurance = m_impl->recovery.get();
  });
}

void MixedAudioProcessor::setOnLevel(std::function<void(float)> callback) {
  m_impl->onMix([callback](Impl& impl) { impl.onLevel = callback; });
}

void MixedAudioProcessor::setOnSystemAudioStateChange(std::function<void(bool)> callback) {
  m_impl->onMix([callback](Impl& impl) { impl.onSystemAudioStateChange = callback; });
}

void MixedAudioProcessor::setOnMicStateChange(std::function<void(bool)> callback) {
  m_impl->onMix([callback](Impl& impl) { impl.onMicStateChange = callback; });
}

void MixedAudioProcessor::setPaused(bool paused) {
  m_impl->onMix([paused](Impl& impl) { impl.paused = paused; });
  m_impl->onDrain([paused](Impl& impl) {
    impl.micSilencePaused = paused;
    impl.micSilence.resetRun();
  });
}

int MixedAudioProcessor::outstandingShutdowns() {
  std::scoped_lock guard(g_shutdownLock);
  return g_outstandingShutdowns;
}

int MixedAudioProcessor::abandonedShutdowns() {
  std::scoped_lock guard(g_shutdownLock);
  return g_abandonedShutdowns;
}

bool MixedAudioProcessor::startRecordingLiveStep(std::optional<std::uint32_t> inputDeviceID, bool wantsSystemAudio,
                                                 SamplesCallback callback) {
  Impl& impl = *m_impl;
  runSync(impl.mixQueue, [&] { impl.wantsSystemAudio = wantsSystemAudio; });
  {
    std::scoped_lock guard(g_shutdownLock);
    if (g_outstandingShutdowns >= 1) {
      const QString technical =
          QStringLiteral("the previous recording's audio engine has not released the microphone yet");
      if (g_abandonedShutdowns >= 1) {
        throw AudioStartError(
            QStringLiteral(
                "The microphone is still stuck from the last recording. Quit and reopen Tavlin to record again."),
            technical + QStringLiteral(" (its stop ran past the deadline)"), false);
      }
      throw AudioStartError(QStringLiteral("The last recording is still closing. Try again in a moment."), technical,
                            false);
    }
  }
  std::optional<QString> uid;
  if (inputDeviceID) uid = AudioInputDevices::uidOf(*inputDeviceID);
  if (!uid) uid = AudioInputDevices::storedChoice(QLatin1String(kMeetingInputDeviceKey));

  const auto [started, ended] = runSync(impl.mixQueue, [&] {
    impl.chosenInputUID = uid;
    m_mix.clearLive();
    m_liveChannels.beginGeneration();
    impl.audioBufferCallback = std::move(callback);
    return std::pair(impl.hardwareStarted, impl.torndown);
  });
  if (ended) throw AudioStartError(kRecordingEnded, QStringLiteral("startRecordingLive after teardownHardware"), false);
  if (started) return false;

  runSync(impl.mixQueue, [&] {
    m_mix.clearTracks();
    m_liveChannels.reset();
    if (impl.preRoll) {
      PreRoll preRoll = std::move(*impl.preRoll);
      impl.preRoll.reset();
      const std::size_t n = std::max(preRoll.mic.size(), preRoll.system.size());
      if (n > 0) {
        auto mixed = m_mix.splicePreRoll(std::move(preRoll.mic), std::move(preRoll.system));
        {
          std::scoped_lock guard(impl.preRollMixLock);
          impl.preRollMix = std::move(mixed);
        }
        qCInfo(lcMixedAudio).noquote() << QStringLiteral("Spliced %1 s of call pre-roll into the recording")
                                              .arg(QString::asprintf("%.1f", double(n) / 16000.0));
      }
    }
  });

  if (wantsSystemAudio) {
    impl.installSystemCallbacks(true);
    try {
      impl.systemTap->start();
      {
        std::scoped_lock guard(impl.sysStateLock);
        impl.systemAudioActive = true;
        impl.systemAudioError.reset();
      }
      runSync(impl.mixQueue, [&] { m_mix.setGrantProven(false); });
      qCInfo(lcMixedAudio) << "System audio capture active (mic + participants)";
    } catch (const SystemAudioTap::TapError& error) {
      {
        std::scoped_lock guard(impl.sysStateLock);
        impl.systemAudioActive = false;
        impl.systemAudioError = error.text();
      }
      qCCritical(lcMixedAudio).noquote() << QStringLiteral("System tap unavailable, mic-only: %1").arg(error.text());
    }
  } else {
    std::scoped_lock guard(impl.sysStateLock);
    impl.systemAudioActive = false;
    impl.systemAudioError.reset();
    qCInfo(lcMixedAudio) << "System audio capture skipped (mic-only session)";
  }
  return true;
}

void MixedAudioProcessor::startMicAttempt(const AbandonFlag& abandon) {
  if (abandon && abandon->load()) {
    throw AudioStartError(kRecordingEnded, QStringLiteral("start abandoned while the mic was coming up"), false);
  }
  Impl& impl = *m_impl;
  const int generation = runSync(impl.mixQueue, [&] { return impl.captureGeneration; });
  runSync(*impl.currentEngineQueue(), [&] { impl.startMicEngine(generation, nullptr, std::nullopt); });
}

void MixedAudioProcessor::afterFailedAttempts() {
  m_impl->systemTap->stop();
  m_impl->setSystemActive(false);
}

QCoro::Task<void> MixedAudioProcessor::startLive(std::optional<std::uint32_t> inputDeviceID, bool wantsSystemAudio,
                                                 AbandonFlag abandon, SamplesCallback callback) {
  auto keepAlive = shared_from_this();
  if (!startRecordingLiveStep(inputDeviceID, wantsSystemAudio, std::move(callback))) co_return;
  const auto delays = startRetryDelays(3, 0.25);
  for (std::size_t attempt = 1;; ++attempt) {
    std::exception_ptr failure;
    try {
      startMicAttempt(abandon);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) {
      runSync(m_impl->mixQueue, [this] { m_impl->markHardwareStarted(); });
      co_return;
    }
    bool retry = false;
    try {
      std::rethrow_exception(failure);
    } catch (const AudioStartError& error) {
      if (error.isTransient() && attempt <= delays.size()) {
        qCInfo(lcMixedAudio).noquote()
            << QStringLiteral("Mic start attempt %1 failed, retrying: %2").arg(attempt).arg(error.technical());
        retry = true;
      }
    } catch (...) {
    }
    if (!retry) {
      afterFailedAttempts();
      std::rethrow_exception(failure);
    }
    runSync(*m_impl->currentEngineQueue(), [this] { m_impl->stopMicEngineAndTap(); });
    co_await Clock::shared().sleep(Milliseconds(static_cast<long>(delays[attempt - 1] * 1000)));
  }
}

void MixedAudioProcessor::startLiveBlocking(std::optional<std::uint32_t> inputDeviceID, SamplesCallback callback) {
  const bool wants = runSync(m_impl->mixQueue, [this] { return m_impl->wantsSystemAudio; });
  if (!startRecordingLiveStep(inputDeviceID, wants, std::move(callback))) return;
  const auto delays = startRetryDelays(3, 0.25);
  for (std::size_t attempt = 1;; ++attempt) {
    try {
      startMicAttempt(nullptr);
      runSync(m_impl->mixQueue, [this] { m_impl->markHardwareStarted(); });
      return;
    } catch (const AudioStartError& error) {
      if (!error.isTransient() || attempt > delays.size()) {
        afterFailedAttempts();
        throw;
      }
      qCInfo(lcMixedAudio).noquote()
          << QStringLiteral("Mic start attempt %1 failed, retrying: %2").arg(attempt).arg(error.technical());
    } catch (...) {
      afterFailedAttempts();
      throw;
    }
    runSync(*m_impl->currentEngineQueue(), [this] { m_impl->stopMicEngineAndTap(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(delays[attempt - 1] * 1000)));
  }
}

void MixedAudioProcessor::startRecordingLive(std::optional<std::uint32_t> inputDeviceID, SamplesCallback callback) {
  startLiveBlocking(inputDeviceID, std::move(callback));
}

void MixedAudioProcessor::resumeRecordingLive(std::optional<std::uint32_t> inputDeviceID, SamplesCallback callback) {
  startLiveBlocking(inputDeviceID, std::move(callback));
}

void MixedAudioProcessor::pauseRecording() {
  m_impl->onEngine([](Impl& impl) {
    if (auto engine = impl.currentEngine(); engine && engine->isRunning()) engine->pause();
  });
}

void MixedAudioProcessor::purgeAudioSamples(long keepingLast) {
  runSync(m_impl->mixQueue, [&] { m_mix.keepNewestSamples(keepingLast); });
}

void MixedAudioProcessor::stopHardware(std::function<void()> completion) {
  Impl& impl = *m_impl;
  impl.systemTap->stop();
  impl.systemTap->setOnSamples(nullptr);
  runSync(impl.mixQueue, [&] { impl.teardownHardware(); });
  impl.claimShutdown();
  // Holds the mixer strongly: the claim must come back even when the
  // recording lets go of the mixer before the engine has stopped.
  impl.currentEngineQueue()->post([strong = shared_from_this(), completion] { strong->m_impl->releaseMicEngine(completion); });
  impl.stopMicDrain();
  runSync(impl.mixQueue, [&] {
    m_mix.flush();
    impl.setSystemActive(false);
    impl.finalized = true;
  });
  m_voiceMeter.stop();
}

MixedAudioProcessor::Tracks MixedAudioProcessor::closeWithoutEngine() {
  Impl& impl = *m_impl;
  impl.claimShutdown();
  impl.abandonShutdown();
  runSync(impl.mixQueue, [&] { impl.teardownHardware(); });
  impl.stopMicDrain();
  m_voiceMeter.stop();
  return runSync(impl.mixQueue, [&] {
    m_mix.flush();
    impl.setSystemActive(false);
    impl.finalized = true;
    return m_mix.tracks();
  });
}

MixedAudioProcessor::Tracks MixedAudioProcessor::tracks() {
  return runSync(m_impl->mixQueue, [this] { return m_mix.tracks(); });
}

bool MixedAudioProcessor::resumeSystemAudio() {
  Impl& impl = *m_impl;
  return runSync(impl.mixQueue, [&] {
    if (!impl.hardwareStarted || impl.torndown || impl.isSystemActive()) return impl.isSystemActive();
    m_mix.flush();
    impl.installSystemCallbacks(false);
    try {
      impl.systemTap->start();
    } catch (const SystemAudioTap::TapError& error) {
      std::scoped_lock guard(impl.sysStateLock);
      impl.systemAudioError = error.text();
      return false;
    }
    {
      std::scoped_lock guard(impl.sysStateLock);
      impl.systemAudioActive = true;
      impl.systemAudioError.reset();
    }
    qCInfo(lcMixedAudio) << "System audio capture recovered mid-recording (mic + participants)";
    impl.notifySystemAudioState(true);
    return true;
  });
}

std::vector<float> MixedAudioProcessor::preRollMix() const {
  std::scoped_lock guard(m_impl->preRollMixLock);
  return m_impl->preRollMix;
}

std::vector<float> MixedAudioProcessor::takePreRollMix() {
  std::scoped_lock guard(m_impl->preRollMixLock);
  return std::exchange(m_impl->preRollMix, {});
}

SystemAudioWindowCounters MixedAudioProcessor::systemAudioWindow() {
  return runSync(m_impl->mixQueue, [this] { return m_mix.window(nowNanos()); });
}

void MixedAudioProcessor::resetSystemAudioWindow() {
  runSync(m_impl->mixQueue, [this] { m_mix.resetWindow(nowNanos()); });
}

void MixedAudioProcessor::restartSystemAudio(const QString& reason) {
  Impl& impl = *m_impl;
  runSync(impl.mixQueue, [&] {
    if (!impl.hardwareStarted || impl.torndown || !impl.isSystemActive()) return;
    impl.systemTap->requestRebuild(reason);
    m_mix.flush();
    m_mix.resetWindow(nowNanos());
  });
}

bool MixedAudioProcessor::isSystemAudioActive() const { return m_impl->isSystemActive(); }

std::optional<QString> MixedAudioProcessor::systemAudioError() const {
  std::scoped_lock guard(m_impl->sysStateLock);
  return m_impl->systemAudioError;
}

std::optional<std::uint32_t> MixedAudioProcessor::micInputDeviceID() {
  return runSync(m_impl->mixQueue, [this] { return m_impl->micInputDeviceID; });
}

bool MixedAudioProcessor::chosenInputMissing() {
  return runSync(m_impl->mixQueue, [this] { return m_impl->chosenInputMissing; });
}

int MixedAudioProcessor::engineEpoch() {
  return runSync(m_impl->mixQueue, [this] { return m_impl->engineEpoch; });
}

int MixedAudioProcessor::rebuildsCompleted() { return m_impl->rebuildsCompleted.load(); }

void MixedAudioProcessor::requestMicRebuild(const QString& reason) { m_impl->requestMicRebuildLater(reason); }

}  // namespace brevio
