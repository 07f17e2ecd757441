#include "speech/speakers/SpeechWindows.h"

#include "audio/LiveChannelWindow.h"

#include <cmath>
#include <optional>

namespace brevio {

QList<GateFrame> gateFrames(const LiveChannelWindow& channels, double from, double to, double frame,
                            float micFloor) {
  QList<GateFrame> frames;
  double start = from;
  double end = from + frame;
  while (to >= end) {
    const auto [mic, system] = channels.levels(start, end, 16000);
    if (mic >= micFloor)
      frames.append(GateFrame::dirty);
    else
      frames.append(system > kGateVoiceLevel ? GateFrame::voice : GateFrame::quiet);
    start = end;
    end += frame;
  }
  return frames;
}

QList<SpeakerSpan> speechWindows(const QList<GateFrame>& frames, double start, double frame, double gap,
                                 double minSpeech, double maxSpeech) {
  const auto frames_ = [frame](double seconds) { return static_cast<long>(std::lround(seconds / frame)); };
  const long gapFrames = frames_(gap), minFrames = frames_(minSpeech), maxFrames = frames_(maxSpeech);
  const auto at = [&](long k) { return start + double(k) * frame; };
  QList<SpeakerSpan> windows;
  std::optional<long> runStart, lastVoiceEnd;
  long quietCount = 0;
  const auto reset = [&] {
    runStart.reset();
    lastVoiceEnd.reset();
    quietCount = 0;
  };
  const auto close = [&] {
    if (runStart && lastVoiceEnd && *lastVoiceEnd - *runStart >= minFrames) {
      for (;;) {
        const long pieceEnd = std::min(*runStart + maxFrames, *lastVoiceEnd);
        windows.append({at(*runStart), at(pieceEnd)});
        if (*lastVoiceEnd - pieceEnd < minFrames) break;
        runStart = pieceEnd;
      }
    }
    reset();
  };
  for (long i = 0; i < frames.size(); ++i) {
    const long next = i + 1;
    switch (frames[i]) {
      case GateFrame::voice:
        if (!runStart) runStart = i;
        if (next - *runStart >= maxFrames) {
          windows.append({at(*runStart), at(*runStart + maxFrames)});
          *runStart += maxFrames;
        }
        quietCount = 0;
        lastVoiceEnd = next;
        break;
      case GateFrame::quiet:
        if (!runStart) break;
        if (++quietCount > gapFrames) close();
        break;
      case GateFrame::dirty:
        if (runStart && lastVoiceEnd)
          close();
        else
          reset();
        break;
    }
  }
  return windows;
}

}  // namespace brevio
