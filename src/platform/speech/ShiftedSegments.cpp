#include "platform/speech/ShiftedSegments.h"

namespace brevio {

void shiftSegments(QVector<RecognizedSegment>& segments, double seconds) {
  for (RecognizedSegment& segment : segments) {
    segment.start += seconds;
    segment.end += seconds;
    for (RecognizedWord& word : segment.words) {
      word.start += seconds;
      word.end += seconds;
    }
  }
}

}  // namespace brevio
