// Building the microphone engine on the engine strand, and tearing the
// hardware down.

#include "audio/MixedAudioProcessorImpl.h"

namespace brevio {

using namespace mixed_audio;

// ---- microphone engine build (engine strand) ------------------------------

void MixedAudioProcessor::Impl::startMicEngine(int generation, std::shared_ptr<MicEngine> given, std::optional<int> epoch) {
  auto micEngine = given ? given : currentEngine();
  const auto failed = [](const QString& technical) { return AudioStartError(kMicFailedUser, technical, true); };

  const auto chosen = waitOnMix([this] { return chosenInputUID; });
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
  const bool configured = waitOnDrain([&] {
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
  const bool committed = waitOnMix([&] {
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

void MixedAudioProcessor::Impl::stopMicEngineAndTap() {
  auto micEngine = currentEngine();
  if (!micEngine) return;
  if (micEngine->isRunning()) micEngine->stop();
  micEngine->removeTap();
}

// ---- hardware teardown ----------------------------------------------------

void MixedAudioProcessor::Impl::teardownHardware() {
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

void MixedAudioProcessor::Impl::releaseMicEngine(const std::function<void()>& completion) {
  auto micEngine = currentEngine();
  if (micEngine) {
    micEngine->setConfigurationChangeHandler(nullptr);
    if (micEngine->isRunning()) micEngine->stop();
  }
  turnTokenOff();
  returnShutdown();
  if (completion) completion();
}

}  // namespace brevio
