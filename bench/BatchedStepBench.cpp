#include "FixedWindowReading.h"
#include "LoadReadings.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/engine/MemoryReadRate.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "speech/whisper/LongMeeting.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace brevio;
using namespace brevio::bench;
using namespace brevio::whisper;

// One decoding step for the argument's number of decodings of one window
// (a recorded prompt) on base, at 8 threads: the step's time, and its time per
// token, beside the floor of the bytes it reads.
void BM_BatchedStepBase(benchmark::State& state) {
  const QString folder = qEnvironmentVariable("BREVIO_REAL_WHISPER_BASE");
  const std::vector<float> samples = test::recordedPrompt(QStringLiteral("demo-instruct"));
  if (folder.isEmpty() || samples.empty()) {
    state.SkipWithError("BREVIO_REAL_WHISPER_BASE, ffmpeg or the recorded prompts are missing");
    return;
  }
  const engine::MatrixPrecision precision = engine::MatrixPrecision::automatic;
  static const std::shared_ptr<WhisperBundle> bundle =
      loadCheckpoint(folder, {}, engine::matrixPathFor(precision), engine::keyValuePrecisionFor(precision));
  engine::applyInferenceThreads(8);
  const auto audio = encodedWindow(*bundle, samples, {0, 30});
  const int rows = int(state.range(0));
  const int start = bundle->tokenizer->specials().startOfTranscript;
  constexpr int kSteps = 32;
  double stepped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<DecoderCache> caches;
    for (int r = 0; r < rows; ++r) {
      caches.push_back(bundle->model.startDecoding(audio));
      bundle->model.decode(caches.back(), {start});
    }
    std::vector<DecoderCache*> fed;
    for (DecoderCache& cache : caches) fed.push_back(&cache);
    state.ResumeTiming();
    QElapsedTimer timer;
    timer.start();
    for (int step = 0; step < kSteps; ++step) bundle->model.decodeEach(fed, std::vector<int>(size_t(rows), 400 + step));
    stepped += secondsSince(timer);
  }
  const double readRate = engine::streamingReadRate(8, engine::readRateBufferBytes());
  const double bytes = double(bundle->model.sharedStepBytes()) + rows * double(audio->bytes());
  const double step = stepped / double(state.iterations()) / kSteps;
  state.counters["step_ms"] = 1e3 * step;
  state.counters["token_ms"] = 1e3 * step / rows;
  state.counters["floor_step_ms"] = 1e3 * bytes / readRate;
  state.counters["load"] = loadAverage().section(u' ', 0, 0).toDouble();
}
BENCHMARK(BM_BatchedStepBase)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(12)->Arg(16)->Arg(22)->Iterations(3)->UseRealTime();

}  // namespace
