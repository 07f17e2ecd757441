#pragma once

#include "platform/speech/Recognizer.h"

namespace brevio {

// One pass of live transcription applied to the stream's state: the pass
// heard the samples [windowStart, heardUntil) and gave `segments` (in
// capture seconds). The older segments are confirmed once more than `keep`
// follow them, or all but the last once the pass heard a whole 30 s window;
// the next pass starts after the last confirmed one.
struct StreamingStep {
  StreamingState state;
  qint64 windowStart = 0;
};

StreamingStep nextStreamingStep(const StreamingState& state, const QVector<RecognizedSegment>& segments,
                                qint64 windowStart, qint64 heardUntil, int keep);

}  // namespace brevio
