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

// Where a tick looks for voice before it reads the window again, up to the
// samples it has: from a second before the last pass stopped hearing (a word
// cut at that edge gave no segment yet), or the window's start.
qint64 voiceWantedFrom(const StreamingState& state, qint64 windowStart);

// Whether a tick that hears no voice since voiceWantedFrom() still makes a
// pass: only when segments wait for confirmation in a window now full, which
// one more pass confirms before the window moves on. Reading silence again
// changes nothing else, and on a quiet stretch of a meeting it would take an
// encoder pass every second.
bool quietTickNeedsPass(const StreamingState& state, qint64 windowStart, qint64 end);

// The stream after a tick that heard no voice up to `end` and made no pass.
// Segments waiting for confirmation keep the window where it is. Without
// them the window moves on to a second before `end`, where a word may start
// that the voice measure does not count yet, and the silence is never read.
StreamingStep quietStreamingStep(const StreamingState& state, qint64 windowStart, qint64 end);

}  // namespace brevio
