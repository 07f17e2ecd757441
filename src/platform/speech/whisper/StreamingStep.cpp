#include "platform/speech/whisper/StreamingStep.h"

#include "platform/speech/whisper/LogMel.h"

#include <algorithm>
#include <cmath>

namespace brevio {

StreamingStep nextStreamingStep(const StreamingState& state, const QVector<RecognizedSegment>& segments,
                                qint64 windowStart, qint64 heardUntil, int keep) {
  StreamingStep step{state, windowStart};
  step.state.unconfirmedSegments.clear();
  step.state.heardUntil = heardUntil;
  const qsizetype held = std::max(1, keep);
  const bool windowFull = heardUntil - windowStart >= whisper::kWindowSamples;
  qsizetype confirm = windowFull ? std::max<qsizetype>(segments.size() - 1, 0)
                                 : std::max<qsizetype>(segments.size() - held, 0);
  // A full window of one segment (a sentence, then silence): the next pass
  // starts past this window, so the segment is confirmed now, or the line
  // the panel had shown was gone from the stream.
  if (windowFull && confirm == 0) confirm = segments.size();
  for (qsizetype i = 0; i < segments.size(); ++i)
    (i < confirm ? step.state.confirmedSegments : step.state.unconfirmedSegments).push_back(segments[i]);
  const qint64 confirmedEnd =
      confirm > 0 ? std::llround(segments[confirm - 1].end * whisper::kSampleRate) : windowStart;
  if (confirmedEnd > windowStart)
    step.windowStart = std::min(confirmedEnd, heardUntil);
  else if (windowFull)
    step.windowStart = heardUntil;  // nothing to confirm in a full window: move on rather than stall
  return step;
}

qint64 voiceWantedFrom(const StreamingState& state, qint64 windowStart) {
  return std::max(windowStart, state.heardUntil - whisper::kSampleRate);
}

bool quietTickNeedsPass(const StreamingState& state, qint64 windowStart, qint64 end) {
  return !state.unconfirmedSegments.isEmpty() && end - windowStart >= whisper::kWindowSamples;
}

StreamingStep quietStreamingStep(const StreamingState& state, qint64 windowStart, qint64 end) {
  if (!state.unconfirmedSegments.isEmpty()) return {state, windowStart};
  StreamingStep step{state, std::max(windowStart, end - whisper::kSampleRate)};
  step.state.heardUntil = std::max(state.heardUntil, end);
  return step;
}

}  // namespace brevio
