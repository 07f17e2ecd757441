#pragma once

#include "platform/speech/SpeechFrames.h"
#include "platform/speech/VoiceActivity.h"

#include <optional>
#include <span>
#include <vector>

namespace brevio::whisper {

// Where the next window starts before the voice found: its first soft sound
// lies under the voice measure's threshold, and a window that opens right on
// a word reads it worse (the long meeting's replies).
constexpr double kVoiceLeadIn = 1.0;

// The voiced stretches of at least 0.2 s in [windowStart, windowEnd) of
// `samples` (seconds), by the voice measure over that whole window.
std::vector<VoicedSpan> voicedStretches(std::span<const float> samples, double windowStart, double windowEnd);

// The voiced stretches of `measured`, which starts `windowStart` seconds
// into the samples, from its frames.
std::vector<VoicedSpan> voicedIn(std::span<const float> measured, const SpeechFrames& frames, double windowStart);

// Copies `count` frames from frame `first` of `from`, whose first frame is
// `fromFirst`, to the same frame of `to`, whose first is `toFirst`; `to`
// holds room for them.
void copyFrames(const SpeechFrames& from, int fromFirst, int first, int count, SpeechFrames& to, int toFirst);

// Where voice starts again after `after` (seconds): `after` itself when a
// stretch goes on a second or more past it, else the start of the first
// stretch that starts there or later, less 1 s of lead-in but never before
// `after`; none when the rest is quiet.
std::optional<double> voiceAfter(const std::vector<VoicedSpan>& stretches, double after);

// How long the stretches last together.
double voicedSeconds(const std::vector<VoicedSpan>& stretches);

// How much of the stretches lies in [from, to) (seconds).
double voiceBetween(const std::vector<VoicedSpan>& stretches, double from, double to);

// Whether any of the stretches reaches into (start, end).
bool voiceWithin(const std::vector<VoicedSpan>& stretches, double start, double end);

// Whether the voice measure, over the whole of `samples`, hears voice after
// `from` seconds into them: a live pass over audio that brought none would
// only read silence again.
bool heardVoiceAfter(std::span<const float> samples, double from);

// The stretches that start before `end`, cut there.
std::vector<VoicedSpan> stretchesBefore(const std::vector<VoicedSpan>& stretches, double end);

// The voice measure of the windows of one transcription. A walk measures
// each stretch of its samples several times over (a window's voice, where
// the next one starts, the quiet before it, the voice across its end), so
// the frames' own analysis, most of the measure, is kept for the samples the
// walk is at: a frame depends on its own samples only, and a measure that
// starts on the frames' grid takes the kept ones, the very same values.
// A window that does not open on a long quiet is measured for where it
// starts and again for its voice, over the very same samples: the second is
// the first's.
class WindowVoice {
 public:
  explicit WindowVoice(const std::vector<float>& samples) : m_samples(samples) {}

  const std::vector<float>& samples() const { return m_samples; }

  // voicedStretches over [start, end) of the samples.
  std::vector<VoicedSpan> measure(double start, double end);

  // The frames [first, last) of the samples' own frame grid (frame f from
  // sample f × kHop), each analysed once while the walk is near it.
  SpeechFrames framesBetween(int first, int last);

  const std::vector<VoicedSpan>& stretches(double start, double end) {
    if (!m_measured || start != m_start || end != m_end) {
      m_stretches = measure(start, end);
      m_start = start;
      m_end = end;
      m_measured = true;
    }
    return m_stretches;
  }

 private:
  const std::vector<float>& m_samples;
  bool m_measured = false;
  double m_start = 0;
  double m_end = 0;
  std::vector<VoicedSpan> m_stretches;
  int m_keptFirst = 0;  // the frames kept, from this one on
  SpeechFrames m_kept;
};

}  // namespace brevio::whisper
