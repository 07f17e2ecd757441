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

std::vector<VoicedSpan> voicedStretches(std::span<const float> samples, double windowStart, double windowEnd) {
  const auto sampleAt = [&](double seconds) {
    return std::min(static_cast<std::size_t>(std::max(0.0, seconds) * kSampleRate), samples.size());
  };
  const std::size_t first = sampleAt(windowStart);
  const std::size_t last = sampleAt(windowEnd);
  if (last <= first) return {};
  // The whole window is measured, so that its speech sets how loud a voice
  // must be and a soft closing after a long silence still counts.
  const std::span<const float> measured = samples.subspan(first, last - first);
  const SpeechFrames frames = analyseSpeech(measured);
  std::vector<VoicedSpan> spans = withoutHeldPitch(
      measured, frames,
      withoutBreath(measured, frames,
                    withoutHeldSound(frames, withoutSteadySound(frames, voicedSpans(frames, voicedFrames(frames),
                                                                                     kShortestVoice)))));
  for (VoicedSpan& span : spans) span = {windowStart + span.start, windowStart + span.end};
  return spans;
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
