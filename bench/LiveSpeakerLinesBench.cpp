// The cost of a live update's speaker lines for a segment seen for the first
// time (a still-changing one is, at every update): the tracks' levels under
// its frames and the voice measure over 30 s of each track. Reports the
// milliseconds per segment beside the load average it was measured at.
#include "audio/LiveChannelWindow.h"
#include "speech/whisper/LiveSpeakerLines.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

double lastMinuteLoad() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  return QString::fromLatin1(file.readAll()).section(u' ', 0, 0).toDouble();
}

// Syllable-like bursts of noise, four a second, on one track at a time.
std::vector<float> bursts(std::size_t count, double from, double to, float level) {
  std::vector<float> samples(count, 0.0f);
  std::uint32_t state = 12345;
  for (std::size_t i = std::size_t(from * 16000); i < std::size_t(to * 16000) && i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    const double envelope = std::max(0.0, std::sin(2 * M_PI * 4 * double(i) / 16000));
    samples[i] = float(envelope) * level * (float(state >> 8) / float(1 << 24) - 0.5f);
  }
  return samples;
}

void BM_SpeakerLinesOfANewSegment(benchmark::State& state) {
  const std::size_t count = 60 * 16000;
  brevio::LiveChannelWindow channels;
  channels.append(bursts(count, 30, 55, 0.004f), bursts(count, 55, 60, 0.4f));
  brevio::RecognizedSegment segment{0, QStringLiteral(" one two three four five six"), 50.0, 59.5, {}, {}, 0, 1, 0};
  for (int i = 0; i < 6; ++i)
    segment.words.append({QStringLiteral(" w"), 50.0 + 1.5 * i, 51.0 + 1.5 * i, 1});
  for (auto _ : state) {
    brevio::SpeakerMemo memo;
    bool previous = false;
    benchmark::DoNotOptimize(brevio::speakerLines({segment}, channels, memo, nullptr, nullptr, previous));
  }
  state.counters["load_1min"] = lastMinuteLoad();
}

BENCHMARK(BM_SpeakerLinesOfANewSegment)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
