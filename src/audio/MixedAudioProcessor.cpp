#include "audio/MixedAudioProcessorImpl.h"

namespace brevio {

using namespace mixed_audio;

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
  // Timers are cancelled on the strand that owns them. The last reference may
  // be dropped on any strand, so these two waits are outside the wait rule.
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
  m_impl->waitOnMix([&] { m_impl->preRoll = std::move(preRoll); });
}

void MixedAudioProcessor::setRecovery(std::shared_ptr<MeetingAudioInsurance> recovery) {
  m_impl->waitOnMix([&] {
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

void MixedAudioProcessor::setOnMicStateChange(std::function<void(MicState)> callback) {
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
  impl.waitOnMix([&] { impl.wantsSystemAudio = wantsSystemAudio; });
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

  const auto [started, ended] = impl.waitOnMix([&] {
    impl.chosenInputUID = uid;
    m_mix.clearLive();
    m_liveChannels.beginGeneration();
    impl.audioBufferCallback = std::move(callback);
    return std::pair(impl.hardwareStarted, impl.torndown);
  });
  if (ended) throw AudioStartError(kRecordingEnded, QStringLiteral("startRecordingLive after teardownHardware"), false);
  if (started) return false;

  impl.waitOnMix([&] {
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
      impl.waitOnMix([&] { m_mix.setGrantProven(false); });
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
  const int generation = impl.waitOnMix([&] { return impl.captureGeneration; });
  impl.waitOnEngine([&] { impl.startMicEngine(generation, nullptr, std::nullopt); });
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
      m_impl->waitOnMix([this] { m_impl->markHardwareStarted(); });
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
    m_impl->waitOnEngine([this] { m_impl->stopMicEngineAndTap(); });
    co_await Clock::shared().sleep(Milliseconds(static_cast<long>(delays[attempt - 1] * 1000)));
  }
}

void MixedAudioProcessor::startLiveBlocking(std::optional<std::uint32_t> inputDeviceID, SamplesCallback callback) {
  const bool wants = m_impl->waitOnMix([this] { return m_impl->wantsSystemAudio; });
  if (!startRecordingLiveStep(inputDeviceID, wants, std::move(callback))) return;
  const auto delays = startRetryDelays(3, 0.25);
  for (std::size_t attempt = 1;; ++attempt) {
    try {
      startMicAttempt(nullptr);
      m_impl->waitOnMix([this] { m_impl->markHardwareStarted(); });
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
    m_impl->waitOnEngine([this] { m_impl->stopMicEngineAndTap(); });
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
  m_impl->waitOnMix([&] { m_mix.keepNewestSamples(keepingLast); });
}

void MixedAudioProcessor::stopHardware(std::function<void()> completion) {
  Impl& impl = *m_impl;
  impl.systemTap->stop();
  impl.systemTap->setOnSamples(nullptr);
  impl.waitOnMix([&] { impl.teardownHardware(); });
  impl.claimShutdown();
  // Holds the mixer strongly: the claim must come back even when the
  // recording lets go of the mixer before the engine has stopped.
  impl.currentEngineQueue()->post([strong = shared_from_this(), completion] { strong->m_impl->releaseMicEngine(completion); });
  impl.stopMicDrain();
  impl.waitOnMix([&] {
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
  impl.waitOnMix([&] { impl.teardownHardware(); });
  impl.stopMicDrain();
  m_voiceMeter.stop();
  return impl.waitOnMix([&] {
    m_mix.flush();
    impl.setSystemActive(false);
    impl.finalized = true;
    return m_mix.tracks();
  });
}

MixedAudioProcessor::Tracks MixedAudioProcessor::tracks() {
  return m_impl->waitOnMix([this] { return m_mix.tracks(); });
}

bool MixedAudioProcessor::resumeSystemAudio() {
  Impl& impl = *m_impl;
  return impl.waitOnMix([&] {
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
  return m_impl->waitOnMix([this] { return m_mix.window(nowNanos()); });
}

void MixedAudioProcessor::resetSystemAudioWindow() {
  m_impl->waitOnMix([this] { m_mix.resetWindow(nowNanos()); });
}

void MixedAudioProcessor::restartSystemAudio(const QString& reason) {
  Impl& impl = *m_impl;
  impl.waitOnMix([&] {
    if (!impl.hardwareStarted || impl.torndown || !impl.isSystemActive()) return;
    impl.systemTap->requestRebuild(reason);
    m_mix.flush();
    m_mix.resetWindow(nowNanos());
  });
}

bool MixedAudioProcessor::isSystemAudioActive() const { return m_impl->isSystemActive(); }

bool MixedAudioProcessor::isSystemGrantProven() {
  return m_impl->waitOnMix([this] { return m_mix.grantProven(); });
}

std::optional<QString> MixedAudioProcessor::systemAudioError() const {
  std::scoped_lock guard(m_impl->sysStateLock);
  return m_impl->systemAudioError;
}

std::optional<std::uint32_t> MixedAudioProcessor::micInputDeviceID() {
  return m_impl->waitOnMix([this] { return m_impl->micInputDeviceID; });
}

bool MixedAudioProcessor::chosenInputMissing() {
  return m_impl->waitOnMix([this] { return m_impl->chosenInputMissing; });
}

int MixedAudioProcessor::engineEpoch() {
  return m_impl->waitOnMix([this] { return m_impl->engineEpoch; });
}

int MixedAudioProcessor::rebuildsCompleted() { return m_impl->rebuildsCompleted.load(); }

void MixedAudioProcessor::requestMicRebuild(const QString& reason) { m_impl->requestMicRebuildLater(reason); }

}  // namespace brevio
