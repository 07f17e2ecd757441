#pragma once

#include "platform/speech/SpeechFrames.h"
#include "platform/speech/VoiceActivity.h"

#include <cstdint>
#include <span>
#include <vector>

namespace brevio::whisper {

// The voice measure over a capture as it grows. A live transcriber asks it,
// step after step, about samples that mostly overlap the last step's; the
// frames' own analysis, most of the measure, depends on a frame's samples
// only, so each frame of the capture is analysed once and kept while the
// steps still reach it. One step at a time.
class CaptureVoice {
 public:
  // The voiced stretches of `samples`, which are the capture's from sample
  // `first` on, in seconds into them: the very values voicedStretches gives
  // over them from their first frame on the capture's grid (a frame every
  // 10 ms from its start), at most 10 ms into them.
  std::vector<VoicedSpan> stretches(std::span<const float> samples, std::int64_t first);

  // Whether they hear voice after `from` seconds into the samples, as
  // heardVoiceAfter does.
  bool heardVoiceAfter(std::span<const float> samples, std::int64_t first, double from);

  // The frames analysed so far, over all steps.
  std::int64_t framesAnalysed() const { return m_analysed; }

 private:
  SpeechFrames frames(std::span<const float> samples, std::int64_t firstFrame, int count);

  std::int64_t m_keptFirst = 0;  // the capture's frame the kept ones start at
  SpeechFrames m_kept;
  std::int64_t m_analysed = 0;
};

}  // namespace brevio::whisper
