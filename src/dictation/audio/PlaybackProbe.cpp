#include "dictation/audio/PlaybackProbe.h"

#include "audio/PulseContext.h"
#include "audio/PulseRecordStream.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace brevio {

namespace {

// The level needs no fidelity.
constexpr PulseRecordStream::Format kProbeFormat{16000, 1};
// 0.3 s of sound; a sink that renders in large blocks (a virtual one runs
// up to seconds ahead) delivers its first block late, so wait for it.
constexpr qint64 kMeasuredSamples = kProbeFormat.sampleRate * 3 / 10;
constexpr int kLongestWaitMs = 2000;

// Written only on the sound server's loop thread while its stream runs; the
// sum is read after the stream stopped.
struct SquareSum {
  double sum = 0;
  std::atomic<qint64> count{0};
};

}  // namespace

std::vector<PulseSinkInputInfo> otherPlayingStreams(const std::vector<PulseSinkInputInfo>& streams, qint64 ownProcessId) {
  std::vector<PulseSinkInputInfo> playing;
  for (const PulseSinkInputInfo& stream : streams) {
    if (stream.corked || stream.processId == ownProcessId) continue;
    playing.push_back(stream);
  }
  return playing;
}

QString playbackSourceName(const PulseSinkInputInfo& stream) {
  if (!stream.applicationId.isEmpty()) return stream.applicationId;
  if (!stream.processBinary.isEmpty()) return stream.processBinary;
  return stream.applicationName;
}

PlaybackMeasurement measurePlayback() {
  PlaybackMeasurement result;
  if (!PulseContext::serverConfigured()) {
    result.problem = QStringLiteral("no sound server");
    return result;
  }
  const std::shared_ptr<PulseContext> context = PulseContext::shared();
  if (!context || !context->isReady()) {
    result.problem = QStringLiteral("no sound server");
    return result;
  }
  const std::vector<PulseSinkInputInfo> playing =
      otherPlayingStreams(context->sinkInputs(), QCoreApplication::applicationPid());
  for (const PulseSinkInputInfo& stream : playing) {
    if (const QString name = playbackSourceName(stream); !name.isEmpty()) result.sources << name;
  }
  result.sources.sort();
  if (playing.empty()) return result;

  std::vector<std::unique_ptr<PulseRecordStream>> taps;
  std::vector<std::unique_ptr<SquareSum>> sums;
  for (const PulseSinkInputInfo& stream : playing) {
    const std::optional<PulseSinkInfo> sink = context->sink(stream.sinkIndex);
    if (!sink || sink->monitorSourceName.isEmpty()) continue;
    auto tap = std::make_unique<PulseRecordStream>(context);
    auto sum = std::make_unique<SquareSum>();
    SquareSum* target = sum.get();
    tap->setOnSamples([target](const float* interleaved, long frames) {
      const long count = frames * kProbeFormat.channels;
      for (long i = 0; i < count; ++i) target->sum += double(interleaved[i]) * double(interleaved[i]);
      target->count.fetch_add(count);
    });
    tap->setMonitoredSinkInput(stream.index);
    if (tap->start(sink->monitorSourceName, kProbeFormat, QStringLiteral("Tavlin dictation probe"))) {
      continue;
    }
    taps.push_back(std::move(tap));
    sums.push_back(std::move(sum));
  }
  if (taps.empty()) {
    result.problem = QStringLiteral("probe tap would not start");
    return result;
  }
  const auto counted = [&] {
    qint64 count = 0;
    for (const auto& each : sums) count += each->count.load();
    return count;
  };
  QElapsedTimer waited;
  waited.start();
  QThread::msleep(300);
  while (counted() < kMeasuredSamples && waited.elapsed() < kLongestWaitMs) QThread::msleep(20);
  for (const auto& tap : taps) tap->stop();
  double sum = 0;
  for (const auto& each : sums) sum += each->sum;
  const qint64 count = counted();
  if (count < 1) {
    result.problem = QStringLiteral("probe tap delivered no frames");
    return result;
  }
  result.rms = float(std::sqrt(sum / double(count)));
  return result;
}

}  // namespace brevio
