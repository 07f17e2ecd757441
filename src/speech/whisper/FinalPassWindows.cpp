#include "speech/whisper/FinalPassWindows.h"

#include <cmath>
#include <limits>

namespace brevio {
namespace {

constexpr qsizetype kRate = 16000;
constexpr qsizetype kCutSearch = 10 * kRate;
constexpr qsizetype kCutFrame = kRate / 10;
constexpr qsizetype kShortestTail = 60 * kRate;

// The middle of the quietest frame of [from, to) in the track.
qsizetype quietestPoint(const TrackSource& track, qsizetype from, qsizetype to) {
  const QVector<float> samples = track.read(from, to);
  qsizetype best = to;
  double least = std::numeric_limits<double>::infinity();
  for (qsizetype start = 0; start + kCutFrame <= samples.size(); start += kCutFrame) {
    double energy = 0;
    for (qsizetype i = start; i < start + kCutFrame; ++i) energy += double(samples[i]) * samples[i];
    if (energy < least) {
      least = energy;
      best = from + start + kCutFrame / 2;
    }
  }
  return best;
}

}  // namespace

QVector<SampleRange> finalPassWindows(const TrackSource& track, qsizetype windowSamples) {
  const qsizetype size = track.size();
  QVector<SampleRange> windows;
  qsizetype from = 0;
  while (from < size) {
    if (size - from <= windowSamples + kShortestTail) {
      windows.push_back({from, size});
      break;
    }
    const qsizetype nominal = from + windowSamples;
    const qsizetype cut = quietestPoint(track, std::max(from + 1, nominal - kCutSearch), nominal);
    windows.push_back({from, cut});
    from = cut;
  }
  return windows;
}

void shiftResults(QVector<TranscriptionResult>& results, double seconds) {
  if (seconds == 0) return;
  for (TranscriptionResult& result : results) {
    for (RecognizedSegment& segment : result.segments) {
      segment.start += seconds;
      segment.end += seconds;
      for (RecognizedWord& word : segment.words) {
        word.start += seconds;
        word.end += seconds;
      }
    }
    if (result.seekTime) *result.seekTime += float(seconds);
  }
}

QCoro::Task<QVector<TranscriptionResult>> transcribeInWindows(TrackHandle track, WindowTranscriber transcribe,
                                                              std::function<void(SampleRange)> onWindow) {
  QVector<TranscriptionResult> all;
  for (const SampleRange& window : finalPassWindows(*track)) {
    if (onWindow) onWindow(window);
    // Named, not a temporary: GCC 12 destroys temporaries converted inside
    // a co_await expression twice.
    QCoro::Task<QVector<TranscriptionResult>> transcribing = transcribe(track->read(window.first, window.second));
    QVector<TranscriptionResult> results = co_await std::move(transcribing);
    shiftResults(results, double(window.first) / double(kRate));
    all += results;
  }
  co_return all;
}

}  // namespace brevio
