// One hour of synthetic two-channel audio (a 48 kHz stereo microphone and a
// 48 kHz stereo system side) through the capture path: the channel
// downmixer, the 16 kHz converter and the meeting mix with its three tracks,
// live buffer, energies and live window. Reports the real-time factor.
#include "audio/InputDownmixer.h"
#include "audio/LiveChannelWindow.h"
#include "audio/MeetingMix.h"
#include "audio/SampleConverter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = kRate / 20;  // 50 ms, one drain tick
constexpr int kSeconds = 3600;

std::vector<float> stereoBlock(double frequency, double amplitude) {
  std::vector<float> block(static_cast<std::size_t>(kBlock) * 2);
  for (int i = 0; i < kBlock; ++i) {
    const float v = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * i / kRate));
    block[static_cast<std::size_t>(i) * 2] = v;
    block[static_cast<std::size_t>(i) * 2 + 1] = v * 0.5f;
  }
  return block;
}

void BM_OneHourThroughMixerAndConverter(benchmark::State& state) {
  const auto micBlock = stereoBlock(200, 0.3);
  const auto systemBlock = stereoBlock(300, 0.2);
  for (auto _ : state) {
    auto downmixer = brevio::InputDownmixer::make(2, kRate, kRate / 4);
    auto micConverter = brevio::SampleConverter::make(kRate, 1);
    auto systemConverter = brevio::SampleConverter::make(kRate, 2);
    brevio::LiveChannelWindow window;
    brevio::MeetingMix mix;
    mix.liveChannels = &window;
    for (int tick = 0; tick < kSeconds * 20; ++tick) {
      const auto mono = downmixer->process(micBlock.data(), kBlock, 2);
      const auto micChunk = micConverter->convert(mono->data(), static_cast<long>(mono->size()));
      const auto systemChunk = systemConverter->convert(systemBlock.data(), kBlock);
      mix.addMic(micChunk, true);
      mix.addSystem(systemChunk);
    }
    state.counters["track_seconds"] = double(mix.trackLength()) / 16000.0;
  }
  state.counters["realtime_factor"] =
      benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_OneHourThroughMixerAndConverter)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
