#include "speech/speakers/SpeakerEmbedder.h"

#include "platform/core/Log.h"
#include "platform/speech/SpeechFrames.h"
#include "platform/speech/VoiceActivity.h"
#include "platform/speech/VoiceEmbedding.h"

#include <algorithm>
#include <cmath>

namespace brevio {

BREVIO_LOG_CATEGORY(lcSpeakerEmbedder, "SpeakerEmbedder")

void SpeakerEmbedder::load(const QString& folder) {
  if (m_loaded) return;
  m_loaded = true;
  qCInfo(lcSpeakerEmbedder).noquote() << QStringLiteral("Speaker embedder loaded from %1 — %2 samples, %3×%4 mask")
                                             .arg(folder)
                                             .arg(waveformSamples)
                                             .arg(maskSlots)
                                             .arg(maskFrames);
}

int SpeakerEmbedder::windowStart(int w) const {
  if (windows < 2) return 0;
  return static_cast<int>(double(maskFrames - framesPerWindow) * w / double(windows - 1));
}

std::optional<SpeakerEmbedder::Placement> SpeakerEmbedder::placement(int sampleCount, double start, double end) const {
  const int n = std::min(waveformSamples, sampleCount);
  if (n <= 0) return std::nullopt;
  const double clipSeconds = waveformSamples / 16000.0;
  const double s = std::isnan(start) || start < 0 ? 0.0 : start;
  const double windowSeconds = framesPerWindow * clipSeconds / maskFrames;
  const double e = std::min(s + windowSeconds, end);
  if (!(e > s)) return std::nullopt;
  const double rate = maskFrames / clipSeconds;
  const int f0 = std::max(0, static_cast<int>(std::round(s * rate)));
  const int f1 = std::min(maskFrames, static_cast<int>(std::round(e * rate)));
  if (f0 >= f1) return std::nullopt;
  int w = 0;
  for (int k = 0; k < windows; ++k) {
    if (windowStart(k) <= f0 && windowStart(k) + framesPerWindow >= f1) {
      w = k;
      break;
    }
  }
  const int b = windowStart(w);
  const int m = std::max(f0, b);
  const int x = std::min(b + framesPerWindow, f1);
  if (m >= x) return std::nullopt;
  const int slot = w * speakersPerWindow;
  if (slot >= maskSlots) return std::nullopt;
  return Placement{slot, m, x};
}

std::optional<std::vector<float>> SpeakerEmbedder::embedding(std::span<const float> clip, double start,
                                                             double end) const {
  if (!m_loaded) return std::nullopt;
  const int n = std::min(waveformSamples, static_cast<int>(clip.size()));
  const auto place = placement(n, start, end);
  if (!place) return std::nullopt;
  // Mask frames back to samples; frames past the real audio are the padding
  // of a short clip and hold nothing.
  const double samplesPerFrame = double(waveformSamples) / maskFrames;
  const auto first = std::min<long>(n, static_cast<long>(std::floor(place->first * samplesPerFrame)));
  const auto last = std::min<long>(n, static_cast<long>(std::ceil(place->end * samplesPerFrame)));
  if (last <= first) return std::nullopt;
  const auto span = clip.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first));
  const SpeechFrames frames = analyseSpeech(span);
  const std::vector<bool> voiced = voicedFrames(frames);
  std::vector<float> vector = voiceEmbedding(span, frames, voiced, 0, frames.count);
  if (vector.empty()) return std::nullopt;
  return vector;
}

}  // namespace brevio
