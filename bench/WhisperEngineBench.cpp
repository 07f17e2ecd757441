// Our Whisper engine at the base model's dimensions and at large-v3-turbo's
// (random weights, the same work), both in 16-bit as published: the encoder
// on one 30 s window against this machine's own OpenBLAS sgemm throughput
// measured in the same run, one decoded token, the final pass's real-time
// factor on 60 s of audio, and the process's peak memory (run the large
// model's benchmarks alone, --benchmark_filter=LargeTurbo, for its own peak).
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/TransformerKernels.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "platform/whisper/TinyWhisperModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <cblas.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <time.h>

namespace {

using namespace brevio;

double peakResidentMegabytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  return 0;
}

// The model is written by a child process so its generation does not count
// towards this process's peak memory.
std::shared_ptr<whisper::WhisperBundle> writtenAndLoaded(const test::TinyWhisperShape& shape, const QString& folder) {
  const pid_t child = fork();
  if (child == 0) {
    test::writeTinyWhisperModel(folder, shape);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  whisper::applyInferenceThreads(QThread::idealThreadCount());
  return whisper::loadCheckpoint(folder);
}

const whisper::WhisperBundle& baseBundle() {
  static QTemporaryDir folder;
  static std::shared_ptr<whisper::WhisperBundle> bundle = writtenAndLoaded(test::publishedBaseShape(), folder.path());
  return *bundle;
}

const whisper::WhisperBundle& largeTurboBundle() {
  static QTemporaryDir folder;
  static std::shared_ptr<whisper::WhisperBundle> bundle = writtenAndLoaded(test::publishedLargeTurboShape(), folder.path());
  return *bundle;
}

std::vector<float> speechLikeAudio(double seconds) {
  std::vector<float> samples(static_cast<size_t>(seconds * whisper::kSampleRate));
  uint32_t state = 1;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / whisper::kSampleRate;
    state = state * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.05;
    samples[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * (180 + 40 * std::sin(3 * t)) * t) *
                                        (0.5 + 0.5 * std::sin(2 * M_PI * 4 * t)) +
                                    noise);
  }
  return samples;
}

// OpenBLAS's own threaded sgemm on all cores, the encoder's largest product
// (1500 × 512 by 512 × 2048): seconds for `rounds` products. The engine keeps
// OpenBLAS to one thread per call (its worker pool owns the cores), so the
// yardstick gets them back for the measurement.
double sgemmSeconds(int rounds) {
  static const int m = 1500, n = 2048, k = 512;
  // In the same large pages as the engine's tensors, so both sides pay the
  // same for address translation.
  static whisper::Weights a(static_cast<size_t>(m) * k, 0.5f), b(static_cast<size_t>(k) * n, 0.25f),
      c(static_cast<size_t>(m) * n);
  openblas_set_num_threads(QThread::idealThreadCount());
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, n, k, 1.0f, a.data(), k, b.data(), k, 0.0f, c.data(), n);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i)
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, n, k, 1.0f, a.data(), k, b.data(), k, 0.0f, c.data(), n);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  openblas_set_num_threads(1);
  return seconds;
}
constexpr double kSgemmFlops = 2.0 * 1500 * 2048 * 512;

// OpenBLAS's threads spin for about a tenth of a second after their last
// product before they sleep; run straight after the yardstick, the engine
// would share its cores with them. Waits until the process is idle (under a
// fifth of a core over 20 ms), at most a second.
void waitForBlasThreadsToRest() {
  const auto cpuSeconds = [] {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  };
  constexpr auto kStep = std::chrono::milliseconds(20);
  for (int step = 0; step < 50; ++step) {
    const double before = cpuSeconds();
    std::this_thread::sleep_for(kStep);
    if (cpuSeconds() - before < 0.2 * std::chrono::duration<double>(kStep).count()) return;
  }
}

// Each run of `work` (`flops` of arithmetic) is followed by sgemm for about
// as long, so both see the same load on a shared machine. Reports the
// work's GFLOP/s as `counter`, the sgemm's, and their ratio.
template <typename Work>
void againstSgemm(benchmark::State& state, const char* counter, double flops, const Work& work) {
  const int sgemmRounds = std::max(1, static_cast<int>(flops / kSgemmFlops));
  double workSeconds = 0;
  double sgemmTotal = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    work();
    workSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    sgemmTotal += sgemmSeconds(sgemmRounds);
    waitForBlasThreadsToRest();
    state.ResumeTiming();
  }
  const double iterations = static_cast<double>(state.iterations());
  const double achieved = flops * iterations / workSeconds / 1e9;
  const double sgemm = kSgemmFlops * sgemmRounds * iterations / sgemmTotal / 1e9;
  state.counters[counter] = achieved;
  state.counters["sgemm_gflops"] = sgemm;
  state.counters["share_of_sgemm"] = achieved / sgemm;
}

void BM_EncoderWindowBase(benchmark::State& state) {
  const whisper::WhisperBundle& bundle = baseBundle();
  const whisper::LogMel mel = whisper::logMelSpectrogram(speechLikeAudio(30), 80);
  const std::vector<float> window = mel.window(0);
  againstSgemm(state, "encoder_gflops", bundle.model.encoderFlops(), [&] { benchmark::DoNotOptimize(bundle.model.encode(window)); });
}
BENCHMARK(BM_EncoderWindowBase)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The encoder's two kinds of work apart, at base's dimensions over one
// window: its widest product (the first feed-forward layer, with GELU) and
// one layer's attention.
std::vector<float> filled(size_t count, float scale) {
  std::vector<float> values(count);
  for (size_t i = 0; i < values.size(); ++i) values[i] = scale * static_cast<float>(static_cast<int>(i % 17) - 8);
  return values;
}

void BM_EncoderProductBase(benchmark::State& state) {
  baseBundle();
  const int positions = 1500, width = 512, ffn = 2048;
  whisper::Linear layer;
  layer.in = width;
  layer.out = ffn;
  const std::vector<float> weight = filled(static_cast<size_t>(ffn) * width, 0.01f);
  const std::vector<float> bias = filled(ffn, 0.1f);
  layer.weight.floats.assign(weight.begin(), weight.end());
  layer.bias.assign(bias.begin(), bias.end());
  const std::vector<float> x = filled(static_cast<size_t>(positions) * width, 0.1f);
  std::vector<float> out;
  againstSgemm(state, "product_gflops", 2.0 * positions * width * ffn,
               [&] { whisper::linear(x.data(), positions, layer, out, whisper::Activation::gelu); });
}
BENCHMARK(BM_EncoderProductBase)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_EncoderAttentionBase(benchmark::State& state) {
  baseBundle();
  const int positions = 1500, width = 512, heads = 8;
  const std::vector<float> qkv = filled(static_cast<size_t>(positions) * 3 * width, 0.05f);
  std::vector<float> out;
  againstSgemm(state, "attention_gflops", 2.0 * positions * positions * width * 2, [&] {
    whisper::attention({qkv.data(), 3 * width}, positions, {qkv.data() + width, 3 * width},
                       {qkv.data() + 2 * width, 3 * width}, positions, heads, width / heads, -1, out);
  });
}
BENCHMARK(BM_EncoderAttentionBase)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// The final pass in parts: the front end over 60 s, and one decoded token
// (the whole decoder and the tied output projection) partway into a window.
void BM_LogMel60s(benchmark::State& state) {
  baseBundle();
  const std::vector<float> audio = speechLikeAudio(60);
  for (auto _ : state) benchmark::DoNotOptimize(whisper::logMelSpectrogram(audio, 80, whisper::kWindowSamples));
}
BENCHMARK(BM_LogMel60s)->Unit(benchmark::kMillisecond)->UseRealTime();

void decoderToken(benchmark::State& state, const whisper::WhisperBundle& bundle) {
  const whisper::LogMel mel = whisper::logMelSpectrogram(speechLikeAudio(30), bundle.model.dimensions().melBins);
  const std::vector<float> encoded = bundle.model.encode(mel.window(0));
  whisper::DecoderCache cache = bundle.model.startDecoding(encoded);
  const int start = bundle.tokenizer->specials().startOfTranscript;
  benchmark::DoNotOptimize(bundle.model.decode(cache, std::vector<int>(50, start)));
  const int prefix = cache.length;
  for (auto _ : state) {
    cache.length = prefix;
    benchmark::DoNotOptimize(bundle.model.decode(cache, {start}));
  }
}

void BM_DecoderTokenBase(benchmark::State& state) { decoderToken(state, baseBundle()); }
BENCHMARK(BM_DecoderTokenBase)->Unit(benchmark::kMillisecond)->UseRealTime();

void finalPass60s(benchmark::State& state, const whisper::WhisperBundle& bundle) {
  const std::vector<float> audio = speechLikeAudio(60);
  DecodingOptions options;
  options.language = QStringLiteral("en");
  options.wordTimestamps = true;
  // Random weights never stop on their own: about a speaker's 100 tokens per
  // window, without the fallback that real speech rarely needs.
  options.sampleLength = 100;
  options.withoutTimestamps = true;
  options.temperatureFallbackCount = 0;
  options.compressionRatioThreshold.reset();
  options.logProbThreshold.reset();
  options.noSpeechThreshold.reset();
  double seconds = 0;
  size_t tokens = 0;
  for (auto _ : state) {
    std::vector<whisper::WindowTrace> trace;
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(whisper::transcribeSamples(bundle, audio, options, nullptr, &trace));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const auto& window : trace) tokens += window.decoded.tokens.size();
  }
  state.counters["realtime_factor"] = 60.0 * static_cast<double>(state.iterations()) / seconds;
  state.counters["tokens_per_pass"] = static_cast<double>(tokens) / static_cast<double>(state.iterations());
  state.counters["peak_rss_mb"] = peakResidentMegabytes();
}

void BM_FinalPass60sBase(benchmark::State& state) { finalPass60s(state, baseBundle()); }
BENCHMARK(BM_FinalPass60sBase)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_EncoderWindowLargeTurbo(benchmark::State& state) {
  const whisper::WhisperBundle& bundle = largeTurboBundle();
  const whisper::LogMel mel = whisper::logMelSpectrogram(speechLikeAudio(30), 128);
  const std::vector<float> window = mel.window(0);
  againstSgemm(state, "encoder_gflops", bundle.model.encoderFlops(), [&] { benchmark::DoNotOptimize(bundle.model.encode(window)); });
}
BENCHMARK(BM_EncoderWindowLargeTurbo)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_DecoderTokenLargeTurbo(benchmark::State& state) { decoderToken(state, largeTurboBundle()); }
BENCHMARK(BM_DecoderTokenLargeTurbo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FinalPass60sLargeTurbo(benchmark::State& state) { finalPass60s(state, largeTurboBundle()); }
BENCHMARK(BM_FinalPass60sLargeTurbo)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
