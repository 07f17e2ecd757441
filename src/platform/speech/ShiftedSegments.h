#pragma once

#include "platform/speech/Recognizer.h"

namespace brevio {

// Moves segments and their words by `seconds`: what was read from a part
// of a recording onto the recording's own timeline.
void shiftSegments(QVector<RecognizedSegment>& segments, double seconds);

}  // namespace brevio
