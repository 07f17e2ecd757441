#pragma once

#include "platform/speech/Recognizer.h"

#include <cstddef>
#include <vector>

namespace brevio::whisper {

// A recording with its long quiets shortened, and the way back onto the
// recording's own timeline. Every window the encoder reads costs the same
// whatever it holds, so a meeting read with its quiets at full length pays
// for many windows of silence.
struct SqueezedQuiet {
  // A run of samples copied whole: [originalFrom, originalFrom + length) of
  // the recording lies at squeezedFrom in `samples`.
  struct Piece {
    std::size_t squeezedFrom = 0;
    std::size_t originalFrom = 0;
    std::size_t length = 0;
  };
  std::vector<float> samples;
  std::vector<Piece> pieces;  // in order, one after another in `samples`

  // Where a moment of `samples` (seconds) lies in the recording.
  double originalSeconds(double squeezedSeconds) const;
  // Moves the segments and their words read from `samples` onto the
  // recording's timeline.
  void restoreTimeline(QVector<RecognizedSegment>& segments) const;
};

// `samples` (16 kHz mono) with every quiet between the voice measure's
// stretches (voicedStretches over the whole recording) that lasts longer
// than `kept` seconds shortened to `kept`: its first and last halves of that
// stay, so each sentence keeps the quiet the model hears close round it.
// The quiet before the first voice and after the last keeps `kept` / 2. A
// recording in which the measure hears no voice stays whole: nothing tells
// where the model might still hear speech.
SqueezedQuiet squeezeQuiet(const std::vector<float>& samples, double kept);

}  // namespace brevio::whisper
