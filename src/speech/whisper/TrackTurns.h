#pragma once

#include "platform/speech/Recognizer.h"

#include <QVector>

#include <utility>
#include <vector>

namespace brevio {

// A stretch of one live segment carried by one track: the microphone (the
// user) or the system audio (the other side). Times are those of the segment.
struct TrackTurn {
  double start = 0;
  double end = 0;
  bool microphone = false;
  double voiced = 0;  // seconds in which this track carried the speech
  bool operator==(const TrackTurn&) const = default;
};

// The turns between the tracks within one segment, from the (microphone,
// system) levels of its consecutive frames starting at `start`. Frames where
// both tracks are silent belong to no track; a track's run shorter than a
// turn (a cough, a word of overlap) joins the turn around it. Fewer than two
// turns means the segment is one speaker's.
QVector<TrackTurn> trackTurns(const std::vector<std::pair<float, float>>& frames, double start, double end,
                              double frameSeconds);

// The segment cut at its turns. Words with times go to the turn holding their
// middle; without word times the text's words are shared out in proportion to
// each turn's voiced time, as speech runs at an even pace. A segment with
// fewer than two turns or words comes back whole.
QVector<RecognizedSegment> splitAtTurns(const RecognizedSegment& segment, const QVector<TrackTurn>& turns);

}  // namespace brevio
