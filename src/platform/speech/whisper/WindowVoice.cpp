#include "platform/speech/whisper/WindowVoice.h"

#include "platform/speech/whisper/LogMel.h"

#include <algorithm>

namespace brevio::whisper {

namespace {

// A voiced stretch shorter than this is a breath or a click.
constexpr double kShortestVoice = 0.2;

// Voice that goes on this long past the last word's end is more speech, not
// the word's tail.
constexpr double kContinuingVoice = 1.0;
}  // namespace

double voiceBetween(const std::vector<VoicedSpan>& stretches, double from, double to) {
  double voiced = 0;
  for (const VoicedSpan& span : stretches) voiced += std::max(0.0, std::min(span.end, to) - std::max(span.start, from));
  return voiced;
}

bool voiceWithin(const std::vector<VoicedSpan>& stretches, double start, double end) {
  return std::any_of(stretches.begin(), stretches.end(),
                     [&](const VoicedSpan& span) { return span.start < end && span.end > start; });
}

std::vector<VoicedSpan> stretchesBefore(const std::vector<VoicedSpan>& stretches, double end) {
  std::vector<VoicedSpan> before;
  for (const VoicedSpan& span : stretches)
    if (span.start < end) before.push_back({span.start, std::min(span.end, end)});
  return before;
}

namespace {

std::size_t sampleAt(std::span<const float> samples, double seconds) {
  return std::min(static_cast<std::size_t>(std::max(0.0, seconds) * kSampleRate), samples.size());
}

}  // namespace

void copyFrames(const SpeechFrames& from, int fromFirst, int first, int count, SpeechFrames& to, int toFirst) {
  const auto at = [](int frame) { return static_cast<std::size_t>(frame); };
  std::copy_n(from.levelDb.begin() + long(first - fromFirst), count, to.levelDb.begin() + long(first - toFirst));
  std::copy_n(from.flatness.begin() + long(first - fromFirst), count, to.flatness.begin() + long(first - toFirst));
  std::copy_n(from.logMel.begin() + long(at(first - fromFirst) * SpeechFrames::kBands), at(count) * SpeechFrames::kBands,
              to.logMel.begin() + long(at(first - toFirst) * SpeechFrames::kBands));
}

std::vector<VoicedSpan> voicedIn(std::span<const float> measured, const SpeechFrames& frames, double windowStart) {
  std::vector<VoicedSpan> spans = withoutHeldPitch(
      measured, frames,
      withoutBreath(measured, frames,
                    withoutHeldSound(frames, withoutSteadySound(frames, voicedSpans(frames, voicedFrames(frames),
                                                                                     kShortestVoice)))));
  for (VoicedSpan& span : spans) span = {windowStart + span.start, windowStart + span.end};
  return spans;
}

namespace {

// Frames kept behind the earliest one a measure asks for: a walk reaches
// back at most a long quiet and a window before where it is.
constexpr int kFramesKeptBehind = 6000;

}  // namespace

std::vector<VoicedSpan> voicedStretches(std::span<const float> samples, double windowStart, double windowEnd) {
  const std::size_t first = sampleAt(samples, windowStart);
  const std::size_t last = sampleAt(samples, windowEnd);
  if (last <= first) return {};
  // The whole window is measured, so that its speech sets how loud a voice
  // must be and a soft closing after a long silence still counts.
  const std::span<const float> measured = samples.subspan(first, last - first);
  return voicedIn(measured, analyseSpeech(measured), windowStart);
}

bool heardVoiceAfter(std::span<const float> samples, double from) {
  const double seconds = double(samples.size()) / kSampleRate;
  return voiceWithin(voicedStretches(samples, 0, seconds), from, seconds);
}

std::vector<VoicedSpan> WindowVoice::measure(double start, double end) {
  const std::span<const float> samples(m_samples);
  const std::size_t first = sampleAt(samples, start);
  const std::size_t last = sampleAt(samples, end);
  if (last <= first) return {};
  const std::span<const float> measured = samples.subspan(first, last - first);
  if (first % SpeechFrames::kHop != 0 || measured.size() < std::size_t(SpeechFrames::kWindow))
    return voicedIn(measured, analyseSpeech(measured), start);
  const int firstFrame = static_cast<int>(first / SpeechFrames::kHop);
  const int count = static_cast<int>(1 + (measured.size() - SpeechFrames::kWindow) / SpeechFrames::kHop);
  return voicedIn(measured, framesBetween(firstFrame, firstFrame + count), start);
}

SpeechFrames WindowVoice::framesBetween(int first, int last) {
  const std::span<const float> samples(m_samples);
  const auto analysed = [&](int from, int to) {
    return analyseSpeech(samples.subspan(std::size_t(from) * SpeechFrames::kHop,
                                         std::size_t(to - from - 1) * SpeechFrames::kHop + SpeechFrames::kWindow));
  };
  const int keptLast = m_keptFirst + m_kept.count;
  const bool held = first >= m_keptFirst && last <= keptLast && first - kFramesKeptBehind <= m_keptFirst;
  if (m_kept.count > 0 && held) {
    // Already kept.
  } else if (m_kept.count == 0 || first > keptLast || last < m_keptFirst) {
    m_kept = analysed(first, last);
    m_keptFirst = first;
  } else {
    // Grown at either end by what is missing, and trimmed far behind.
    const int newFirst = std::max(std::min(first, m_keptFirst), first - kFramesKeptBehind);
    const int newLast = std::max(last, keptLast);
    SpeechFrames grown;
    grown.count = newLast - newFirst;
    grown.levelDb.resize(std::size_t(grown.count));
    grown.flatness.resize(std::size_t(grown.count));
    grown.logMel.resize(std::size_t(grown.count) * SpeechFrames::kBands);
    const int keptFrom = std::max(newFirst, m_keptFirst);
    copyFrames(m_kept, m_keptFirst, keptFrom, keptLast - keptFrom, grown, newFirst);
    if (newFirst < keptFrom) copyFrames(analysed(newFirst, keptFrom), newFirst, newFirst, keptFrom - newFirst, grown, newFirst);
    if (keptLast < newLast) copyFrames(analysed(keptLast, newLast), keptLast, keptLast, newLast - keptLast, grown, newFirst);
    m_kept = std::move(grown);
    m_keptFirst = newFirst;
  }
  SpeechFrames frames;
  frames.count = last - first;
  frames.levelDb.resize(std::size_t(frames.count));
  frames.flatness.resize(std::size_t(frames.count));
  frames.logMel.resize(std::size_t(frames.count) * SpeechFrames::kBands);
  copyFrames(m_kept, m_keptFirst, first, frames.count, frames, first);
  return frames;
}

std::optional<double> voiceAfter(const std::vector<VoicedSpan>& stretches, double after) {
  for (const VoicedSpan& span : stretches) {
    if (span.start >= after) return std::max(after, span.start - kVoiceLeadIn);
    if (span.end - after >= kContinuingVoice) return after;
  }
  return std::nullopt;
}

double voicedSeconds(const std::vector<VoicedSpan>& stretches) {
  double seconds = 0;
  for (const VoicedSpan& span : stretches) seconds += span.end - span.start;
  return seconds;
}
}  // namespace brevio::whisper
