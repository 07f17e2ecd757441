// One hour of a synthetic call side (two voices of different pitch taking
// turns of a few seconds, with pauses) through our own diarizer: voice
// activity, voice vectors and clustering. Reports the real-time factor.
#include "platform/speech/SpeakerDiarizer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kRate = 16000;

std::vector<float> twoVoices(int seconds) {
  std::vector<float> out(static_cast<std::size_t>(seconds) * kRate, 0.0f);
  double phase = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / kRate;
    const double inTurn = std::fmod(t, 4.0);
    if (inTurn > 3.4) continue;  // the pause between turns
    const double pitch = (static_cast<long>(t / 4.0) % 2 ? 210 : 110) * (1 + 0.04 * std::sin(3 * t));
    phase += 2 * M_PI * pitch / kRate;
    double v = 0;
    for (int h = 1; h <= 12; ++h) v += std::sin(h * phase) / h;
    out[i] = static_cast<float>(0.08 * v * (0.6 + 0.4 * std::sin(2 * M_PI * 4 * t)));
  }
  return out;
}

void BM_DiarizeOneHour(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const std::vector<float> track = twoVoices(seconds);
  const brevio::LocalSpeakerDiarizer diarizer;
  int speakers = 0;
  for (auto _ : state) {
    const brevio::DiarizationOutcome outcome = diarizer.diarize(track, {});
    speakers = outcome.speakerCount;
    benchmark::DoNotOptimize(outcome.turns.data());
  }
  state.counters["speakers"] = speakers;
  state.counters["realtime_x"] =
      benchmark::Counter(double(seconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DiarizeOneHour)->Arg(600)->Arg(3600)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
