#pragma once

#include "platform/speech/SpeechFrames.h"

#include <vector>

namespace brevio {

// Which analysis frames hold voice: loud enough in absolute terms, well above
// the recording's own noise floor, and with a spectrum less flat than noise.
// Short pauses inside speech count as voiced so words stay together.
std::vector<bool> voicedFrames(const SpeechFrames& frames);

struct VoicedSpan {
  double start = 0;  // seconds
  double end = 0;
  bool operator==(const VoicedSpan&) const = default;
};

// The voiced stretches of the frames, at least `minimumLength` seconds long.
std::vector<VoicedSpan> voicedSpans(const SpeechFrames& frames, const std::vector<bool>& voiced,
                                    double minimumLength);

}  // namespace brevio
