// Mixing the microphone and system audio, on the mix strand.

#include "audio/MixedAudioProcessorImpl.h"

namespace brevio {

using namespace mixed_audio;

// ---- mixing (mix strand) ---------------------------------------------------

void MixedAudioProcessor::Impl::handleMicChunk(const std::vector<float>& chunk) {
  if (finalized || paused) return;
  self.m_mix.addMic(chunk, isSystemActive());
}

void MixedAudioProcessor::Impl::handleSystemChunk(const std::vector<float>& chunk) {
  if (finalized || paused) return;
  if (self.m_mix.addSystem(chunk)) {
    postMain([] { UserDefaults::standard().set(QLatin1String(kSystemAudioGrantedKey), true); });
  }
  sysLoudSamples.store(self.m_mix.loudSystemSamples());
}

void MixedAudioProcessor::Impl::notifySystemAudioState(bool active) {
  if (!onSystemAudioStateChange) return;
  auto callback = onSystemAudioStateChange;
  postMain([callback, active] { callback(active); });
}

void MixedAudioProcessor::Impl::notifyMicState(MicState state) {
  if (!onMicStateChange) return;
  auto callback = onMicStateChange;
  postMain([callback, state] { callback(state); });
}

void MixedAudioProcessor::Impl::markHardwareStarted() {
  hardwareStarted = true;
  self.m_mix.resetWindow(nowNanos());
}

void MixedAudioProcessor::Impl::systemTapFailed(const QString& message) {
  const bool wasActive = isSystemActive();
  {
    std::scoped_lock guard(sysStateLock);
    systemAudioActive = false;
    systemAudioError = message;
  }
  self.m_mix.flush();
  if (wasActive) notifySystemAudioState(false);
}

void MixedAudioProcessor::Impl::installSystemCallbacks(bool withFailure) {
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

}  // namespace brevio
