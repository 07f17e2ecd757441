#include "platform/speech/whisper/CaptureVoice.h"

#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/WindowVoice.h"

#include <algorithm>

namespace brevio::whisper {

namespace {

constexpr int kHop = SpeechFrames::kHop;
constexpr int kWindow = SpeechFrames::kWindow;

// Frames [from, to) of `frames`, whose first is frame 0.
SpeechFrames framesOf(const SpeechFrames& frames, int from, int to) {
  SpeechFrames part;
  part.count = to - from;
  part.levelDb.assign(frames.levelDb.begin() + from, frames.levelDb.begin() + to);
  part.flatness.assign(frames.flatness.begin() + from, frames.flatness.begin() + to);
  part.logMel.assign(frames.logMel.begin() + long(from) * SpeechFrames::kBands,
                     frames.logMel.begin() + long(to) * SpeechFrames::kBands);
  return part;
}

void append(SpeechFrames& to, const SpeechFrames& more) {
  to.count += more.count;
  to.levelDb.insert(to.levelDb.end(), more.levelDb.begin(), more.levelDb.end());
  to.flatness.insert(to.flatness.end(), more.flatness.begin(), more.flatness.end());
  to.logMel.insert(to.logMel.end(), more.logMel.begin(), more.logMel.end());
}

}  // namespace

SpeechFrames CaptureVoice::frames(std::span<const float> samples, std::int64_t firstFrame, int count) {
  const std::int64_t keptLast = m_keptFirst + m_kept.count;
  const bool reused = m_kept.count > 0 && firstFrame >= m_keptFirst && firstFrame < keptLast;
  SpeechFrames result =
      reused ? framesOf(m_kept, int(firstFrame - m_keptFirst), int(std::min(keptLast, firstFrame + count) - m_keptFirst))
             : SpeechFrames{};
  if (const int held = result.count; held < count) {
    // The frames past the kept ones, from their own samples.
    const std::size_t from = std::size_t(held) * kHop;
    const std::size_t length = std::size_t(count - held - 1) * kHop + kWindow;
    append(result, analyseSpeech(samples.subspan(from, length)));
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
