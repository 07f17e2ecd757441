// Following the default input and rebuilding the microphone path, driven
// from the mix strand.

#include "audio/MixedAudioProcessorImpl.h"

namespace brevio {

using namespace mixed_audio;

// ---- default input watch and rebuilds (mix strand) ------------------------

void MixedAudioProcessor::Impl::installDefaultInputListener() {
  if (defaultInputWatch != 0 || !self.m_deps.watchDefaultInput) return;
  std::weak_ptr<MixedAudioProcessor> w = weak;
  defaultInputWatch = self.m_deps.watchDefaultInput([w] {
    if (auto strong = w.lock()) strong->m_impl->onMix([](Impl& impl) { impl.defaultInputChanged(); });
  });
  if (defaultInputWatch == 0) {
    qCCritical(lcMixedAudio) << "Could not observe the default input device (status -1)";
  }
}

void MixedAudioProcessor::Impl::removeDefaultInputListener() {
  if (defaultInputWatch == 0) return;
  if (self.m_deps.unwatchDefaultInput) self.m_deps.unwatchDefaultInput(defaultInputWatch);
  defaultInputWatch = 0;
}

std::optional<std::uint32_t> MixedAudioProcessor::Impl::lidAdjusted(std::optional<std::uint32_t> device) {
  const auto lid = AudioInputDevices::lidSubstitution(device);
  if (const auto* use = std::get_if<AudioInputDevices::Use>(&lid)) return use->device.id;
  return device;
}

void MixedAudioProcessor::Impl::defaultInputChanged() {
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

void MixedAudioProcessor::Impl::requestMicRebuildLater(const QString& reason) {
  onMix([reason](Impl& impl) { impl.requestMicRebuild(reason); });
}

void MixedAudioProcessor::Impl::requestMicRebuild(const QString& reason) {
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

void MixedAudioProcessor::Impl::scheduleMicRebuild(const QString& reason, double at) {
  const double delay = std::max(0.0, at - nowSeconds());
  std::weak_ptr<MixedAudioProcessor> w = weak;
  rebuildTimers.push_back(
      Clock::shared().schedule(Milliseconds(static_cast<long>(std::ceil(delay * 1000))), [w, reason] {
        if (auto strong = w.lock()) strong->m_impl->onMix([reason](Impl& impl) { impl.micRebuildDue(reason); });
      }));
  if (rebuildTimers.size() > 32) rebuildTimers.erase(rebuildTimers.begin());
}

void MixedAudioProcessor::Impl::micRebuildDue(const QString& reason) {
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

void MixedAudioProcessor::Impl::beginMicRebuild(const QString& reason, bool newRequest, bool freshEngine, int restartGeneration, int attempt) {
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

void MixedAudioProcessor::Impl::armMicRebuildDeadline(int epoch, const QString& reason) {
  std::weak_ptr<MixedAudioProcessor> w = weak;
  rebuildDeadline =
      Clock::shared().schedule(Milliseconds(static_cast<long>(rebuildDeadlineSeconds * 1000)), [w, epoch, reason] {
        if (auto strong = w.lock())
          strong->m_impl->onMix([epoch, reason](Impl& impl) { impl.micRebuildStuck(epoch, reason); });
      });
}

bool MixedAudioProcessor::Impl::stillCurrent(int generation, int epoch) {
  return waitOnMix([&] {
    return captureGeneration == generation && hardwareStarted && !torndown && engineEpoch == epoch;
  });
}

// Swaps a new engine in when the epoch still matches; returns the old one.
std::optional<std::shared_ptr<MicEngine>> MixedAudioProcessor::Impl::swapEngine(int epoch, std::shared_ptr<MicEngine> replacement) {
  return waitOnMix([&]() -> std::optional<std::shared_ptr<MicEngine>> {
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

void MixedAudioProcessor::Impl::rebuildMicPath(int generation, int epoch, bool freshEngine, int attempt, const QString& reason, int restartGeneration) {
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
  const bool current = waitOnMix([&] {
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
  const int state = waitOnMix([&] {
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

void MixedAudioProcessor::Impl::takeDownLateRebuild() {
  stopMicDrain();
  onMix([](Impl& impl) { impl.removeDefaultInputListener(); });
  if (auto micEngine = currentEngine()) {
    micEngine->setConfigurationChangeHandler(nullptr);
    if (micEngine->isRunning()) micEngine->stop();
  }
  turnTokenOff();
}

void MixedAudioProcessor::Impl::micRebuildSucceeded(int epoch, const QString& reason) {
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

void MixedAudioProcessor::Impl::afterMicRebuild(const QString& reason) {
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

void MixedAudioProcessor::Impl::micRebuildFailed(int epoch, int attempt, const QString& error, const QString& reason, int restartGeneration) {
  if (engineEpoch != epoch) return;
  rebuildDeadline.reset();
  if (attempt == 7 && !micOutageAnnounced) {
    micOutageAnnounced = true;
    qCCritical(lcMixedAudio).noquote() << QStringLiteral("Mic rebuild still failing after 7 attempts: %1").arg(error);
    notifyMicState(MicState::droppedOut);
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

void MixedAudioProcessor::Impl::micRebuildStuck(int epoch, const QString& reason) {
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
    notifyMicState(MicState::droppedOut);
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

}  // namespace brevio
