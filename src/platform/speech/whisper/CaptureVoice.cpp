#include "platform/speech/whisper/CaptureVoice.h"

#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/WindowVoice.h"

#include <algorithm>

namespace brevio::whisper {

namespace {

constexpr int kHop = SpeechFrames::kHop;
constexpr int kWindow = SpeechFrames::kWindow;

}  // namespace

SpeechFrames CaptureVoice::frames(std::span<const float> samples, std::int64_t firstFrame, int count) {
  // The frames below are numbered from `firstFrame`.
  const std::int64_t keptLast = m_keptFirst + m_kept.count;
  const bool reused = m_kept.count > 0 && firstFrame >= m_keptFirst && firstFrame < keptLast;
  const int held = reused ? int(std::min(keptLast, firstFrame + count) - firstFrame) : 0;
  SpeechFrames result;
  result.count = count;
  result.levelDb.resize(std::size_t(count));
  result.flatness.resize(std::size_t(count));
  result.logMel.resize(std::size_t(count) * SpeechFrames::kBands);
  if (held > 0) copyFrames(m_kept, int(m_keptFirst - firstFrame), 0, held, result, 0);
  if (held < count) {
    // The frames past the kept ones, from their own samples.
    const std::size_t from = std::size_t(held) * kHop;
    const std::size_t length = std::size_t(count - held - 1) * kHop + kWindow;
    copyFrames(analyseSpeech(samples.subspan(from, length)), held, held, count - held, result, 0);
    m_analysed += count - held;
  }
  // The steps only move on: what lies before this one is not asked again.
  m_kept = result;
  m_keptFirst = firstFrame;
  return result;
}

std::vector<VoicedSpan> CaptureVoice::stretches(std::span<const float> samples, std::int64_t first) {
  const std::size_t offGrid = std::size_t((kHop - first % kHop) % kHop);
  if (samples.size() < offGrid + kWindow) return voicedStretches(samples, 0, double(samples.size()) / kSampleRate);
  const std::span<const float> measured = samples.subspan(offGrid);
  const int count = static_cast<int>(1 + (measured.size() - kWindow) / kHop);
  return voicedIn(measured, frames(measured, (first + std::int64_t(offGrid)) / kHop, count),
                  double(offGrid) / kSampleRate);
}

bool CaptureVoice::heardVoiceAfter(std::span<const float> samples, std::int64_t first, double from) {
  return voiceWithin(stretches(samples, first), from, double(samples.size()) / kSampleRate);
}

}  // namespace brevio::whisper
