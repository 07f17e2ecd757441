#include "speech/whisper/FinalPassWindows.h"

#include "platform/speech/ShiftedSegments.h"
#include "platform/core/RunAside.h"

#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <limits>

#include <qcoro/qcorofuture.h>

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
    shiftSegments(result.segments, seconds);
    if (result.seekTime) *result.seekTime += float(seconds);
  }
}

QCoro::Task<QVector<SampleRange>> planWindowsAside(TrackHandle track, qsizetype windowSamples) {
  QCoro::Task<QVector<SampleRange>> planning =
      runAside([track, windowSamples] { return finalPassWindows(*track, windowSamples); });
  co_return co_await planning;
}

QCoro::Task<QVector<TranscriptionResult>> transcribeInWindows(TrackHandle track, WindowTranscriber transcribe,
                                                              std::function<void(SampleRange)> onWindow) {
  QVector<TranscriptionResult> all;
  // Named, not temporaries: GCC 12 destroys temporaries converted inside a
  // co_await expression twice.
  QCoro::Task<QVector<SampleRange>> planning = planWindowsAside(track, kFinalPassWindowSamples);
  const QVector<SampleRange> windows = co_await std::move(planning);
  for (const SampleRange& window : windows) {
    if (onWindow) onWindow(window);
    QCoro::Task<QVector<float>> reading = readAside(track, window.first, window.second);
    QVector<float> audio = co_await std::move(reading);
    QCoro::Task<QVector<TranscriptionResult>> transcribing = transcribe(std::move(audio));
    QVector<TranscriptionResult> results = co_await std::move(transcribing);
    shiftResults(results, double(window.first) / double(kRate));
    all += results;
  }
  co_return all;
}

}  // namespace brevio
