// Draining the microphone ring on the drain strand, and the mix strand's
// supervision of that drain and its announcements.

#include "audio/MixedAudioProcessorImpl.h"

namespace brevio {

using namespace mixed_audio;

// ---- microphone drain (drain strand) ---------------------------------------

bool MixedAudioProcessor::Impl::reconfigureMicDrain(std::optional<int> epoch, std::unique_ptr<SampleConverter> converter, InputDownmixer downmixer, std::shared_ptr<MicTapHealth> health, const MicEngine::Format& format) {
  if (epoch) {
    const bool current = waitOnMix([&] { return engineEpoch == *epoch; });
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

void MixedAudioProcessor::Impl::armMicDrain(int generation) {
  if (drainTimer) return;
  const bool current = waitOnMix([&] { return captureGeneration == generation && !torndown; });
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

void MixedAudioProcessor::Impl::drainTick() {
  drainLastTick.store(nowNanos());
  micRing.drain([this](const AudioCaptureRing::Drained& block) { drainMicRing(block); });
  micSilenceTick();
  watchMicMute();
  logMicHealth();
}

void MixedAudioProcessor::Impl::drainMicRing(const AudioCaptureRing::Drained& block) {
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

void MixedAudioProcessor::Impl::micSilenceTick() {
  using MicSilenceWatchdog::Action;
  if (micSilencePaused) return;
  const Action action = micSilence.tick(sysLoudSamples.load(), nowSeconds());
  const bool actsOnSilence = action == Action::rebuild || action == Action::rebuildAndNotify || action == Action::notify;
  if (actsOnSilence) {
    switch (silenceCause()) {
      case MicSilenceCause::muted:
        micMuteCheckedAt = nowSeconds();
        onMix([](Impl& impl) { impl.announceMicMuted(); });
        return;
      case MicSilenceCause::quiet:
        return;
      case MicSilenceCause::dropout:
        break;
    }
  }
  switch (action) {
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

MixedAudioProcessor::Impl::MicSilenceCause MixedAudioProcessor::Impl::silenceCause() {
  if (micSilence.stalled) return MicSilenceCause::dropout;
  const std::shared_ptr<MicEngine> micEngine = currentEngine();
  const std::optional<MicSourceState> source = micEngine ? micEngine->sourceState() : std::nullopt;
  if (!source || !source->present) return MicSilenceCause::dropout;
  if (source->muted) {
    qCWarning(lcMixedAudio) << "Mic is muted in the sound server while the call goes on — not rebuilding";
    return MicSilenceCause::muted;
  }
  if (!micQuietLogged) {
    micQuietLogged = true;
    qCInfo(lcMixedAudio) << "Mic delivers silence from an unmuted source that is there — a quiet microphone, "
                            "not rebuilding";
  }
  return MicSilenceCause::quiet;
}

void MixedAudioProcessor::Impl::watchMicMute() {
  constexpr double kMuteCheckInterval = 1;
  if (!micMuteCheckedAt) return;
  const double now = nowSeconds();
  if (now - *micMuteCheckedAt < kMuteCheckInterval) return;
  micMuteCheckedAt = now;
  const std::shared_ptr<MicEngine> micEngine = currentEngine();
  const std::optional<MicSourceState> source = micEngine ? micEngine->sourceState() : std::nullopt;
  if (!source || !source->present || source->muted) return;
  micMuteCheckedAt.reset();
  qCInfo(lcMixedAudio) << "Mic was unmuted in the sound server";
  onMix([](Impl& impl) { impl.micUnmuted(); });
}

void MixedAudioProcessor::Impl::logMicHealth() {
  if (!micHealth) return;
  const std::uint64_t now = nowNanos();
  if (now - lastMicHealthLogAt < 60'000'000'000ULL) return;
  lastMicHealthLogAt = now;
  qCInfo(lcMixedAudio).noquote() << QStringLiteral("mic health: %1").arg(micHealth->summary(now));
}

// Called off the mix strand only.
void MixedAudioProcessor::Impl::stopMicDrain() {
  waitOnDrain([this] {
    drainTimer.reset();
    drainArmed.store(false);
    micRing.drain([this](const AudioCaptureRing::Drained& block) { drainMicRing(block); });
    drainConverter.reset();
    drainMixer.reset();
    micMuteCheckedAt.reset();
    if (micHealth) {
      qCInfo(lcMixedAudio).noquote() << QStringLiteral("mic health at stop: %1").arg(micHealth->summary(nowNanos()));
      micHealth.reset();
    }
  });
  micRing.configure({}, 4);
}

// ---- drain supervisor and announcements (mix strand) ----------------------

void MixedAudioProcessor::Impl::announceMicSilence() {
  if (!hardwareStarted || torndown || micSilenceAnnounced) return;
  micSilenceAnnounced = true;
  notifyMicState(MicState::droppedOut);
}

void MixedAudioProcessor::Impl::announceMicMuted() {
  if (!hardwareStarted || torndown || micMuteAnnounced) return;
  micMuteAnnounced = true;
  notifyMicState(MicState::muted);
}

void MixedAudioProcessor::Impl::micUnmuted() {
  if (!micMuteAnnounced) return;
  micMuteAnnounced = false;
  announceMicRestored();
}

void MixedAudioProcessor::Impl::micDeliveringAgain() {
  if (!micSilenceAnnounced && !micMuteAnnounced) return;
  micSilenceAnnounced = false;
  micMuteAnnounced = false;
  announceMicRestored();
}

void MixedAudioProcessor::Impl::announceMicRestored() {
  if (micOutageAnnounced || micSilenceAnnounced || drainStallAnnounced) return;
  notifyMicState(MicState::working);
}

void MixedAudioProcessor::Impl::startDrainSupervisor(int generation) {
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

void MixedAudioProcessor::Impl::superviseDrain(int generation) {
  if (!hardwareStarted || torndown || generation != captureGeneration) return;
  const std::uint64_t now = nowNanos();
  const std::uint64_t reference = std::max(drainLastTick.load(), supervisedSince);
  const double gap = reference < now ? double(now - reference) / 1e9 : 0;
  if (gap > 3 && drainArmed.load()) {
    if (drainStallAnnounced) return;
    drainStallAnnounced = true;
    qCCritical(lcMixedAudio).noquote()
        << QStringLiteral("Mic drain has not ticked for %1 s — telling the user").arg(static_cast<long>(gap));
    notifyMicState(MicState::droppedOut);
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

}  // namespace brevio
