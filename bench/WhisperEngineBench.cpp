// Our Whisper engine at the base model's dimensions and at large-v3-turbo's
// (random weights, the same work), both in 16-bit as published, on each
// matrix path side by side (fp32 OpenBLAS, fp32 oneDNN, bf16 oneDNN where the
// processor has a bf16 matrix unit, else its encoder once, for correctness
// only, where oneDNN makes bf16 products without one): the model's load beside a raw read of
// its file from the page cache, the encoder on one 30 s window against a
// roofline of bare matmuls of its own product shapes measured in the same
// run, one decoded token against those products' roofline and against the
// machine's streaming memory read (also at several thread counts), the final
// pass's real-time factor on 60 s of audio, and each path's resident and
// peak memory (the peak counter starts again as each path's model loads).
//   build/bench/bench_whisper_engine --benchmark_filter=Base        (base only)
//   build/bench/bench_whisper_engine --benchmark_filter=LargeTurbo  (large only)
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/engine/MemoryReadRate.h"
#include "platform/speech/engine/PanelledWeights.h"
#include "platform/speech/engine/RelativeError.h"
#include "platform/speech/engine/WorkerPool.h"
#include "platform/speech/engine/TransformerKernels.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "platform/whisper/TinyWhisperModel.h"

#include "EngineBenchSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <cblas.h>
#include <oneapi/dnnl/dnnl.hpp>
#include <omp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <thread>
#include <time.h>

namespace {

using namespace brevio;
using bench::peakResidentMegabytes;
using bench::residentMegabytes;
using bench::restartPeakCounter;
using bench::speechLikeAudio;

// The model is written by a child process so its generation does not count
// towards this process's peak memory.
void writeModel(const test::TinyWhisperShape& shape, const QString& folder) {
  const pid_t child = fork();
  if (child == 0) {
    test::writeTinyWhisperModel(folder, shape);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

enum class Size { base, largeTurbo };

test::TinyWhisperShape shapeOf(Size size) { return size == Size::base ? test::publishedBaseShape() : test::publishedLargeTurboShape(); }

QString modelFolder(Size size) {
  static std::map<Size, std::unique_ptr<QTemporaryDir>> folders;
  std::unique_ptr<QTemporaryDir>& folder = folders[size];
  if (!folder) {
    folder = std::make_unique<QTemporaryDir>();
    writeModel(shapeOf(size), folder->path());
  }
  return folder->path();
}

// As the pipelines hold them by default.
const engine::KeyValuePrecision kKeyValues = engine::keyValuePrecisionFor(engine::MatrixPrecision::automatic);

// One model loaded at a time, so each path's resident size and peak are its
// own: the peak counter starts again before each load.
std::shared_ptr<whisper::WhisperBundle> heldBundle;
std::optional<std::pair<Size, engine::MatrixPath>> heldModel;

void releaseBundle() {
  heldBundle.reset();
  heldModel.reset();
}

const whisper::WhisperBundle& bundleFor(Size size, engine::MatrixPath path) {
  if (heldModel != std::pair{size, path}) {
    heldBundle.reset();
    const QString folder = modelFolder(size);
    restartPeakCounter();
    engine::applyInferenceThreads(QThread::idealThreadCount());
    heldBundle = whisper::loadCheckpoint(folder, {}, path, kKeyValues);
    heldModel = std::pair{size, path};
  }
  return *heldBundle;
}

// OpenBLAS's own threaded sgemm on all cores, the encoder's largest product
// (1500 × 512 by 512 × 2048): seconds for `rounds` products. The engine keeps
// OpenBLAS to one thread per call (its worker pool owns the cores), so the
// yardstick gets them back for the measurement.
double sgemmSeconds(int rounds) {
  static const int m = 1500, n = 2048, k = 512;
  // In the same large pages as the engine's tensors, so both sides pay the
  // same for address translation.
  static engine::Weights a(static_cast<size_t>(m) * k, 0.5f), b(static_cast<size_t>(k) * n, 0.25f),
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

// The encoder's two kinds of work apart, at base's dimensions over one
// window: its widest product (the first feed-forward layer, with GELU) and
// one layer's attention.
std::vector<float> filled(size_t count, float scale) {
  std::vector<float> values(count);
  for (size_t i = 0; i < values.size(); ++i) values[i] = scale * static_cast<float>(static_cast<int>(i % 17) - 8);
  return values;
}

void BM_EncoderProductBase(benchmark::State& state) {
  bundleFor(Size::base, engine::MatrixPath::openBlasFp32);
  const int positions = 1500, width = 512, ffn = 2048;
  engine::Linear layer;
  layer.in = width;
  layer.out = ffn;
  const std::vector<float> weight = filled(static_cast<size_t>(ffn) * width, 0.01f);
  const std::vector<float> bias = filled(ffn, 0.1f);
  layer.weight.floats.assign(weight.begin(), weight.end());
  layer.bias.assign(bias.begin(), bias.end());
  const std::vector<float> x = filled(static_cast<size_t>(positions) * width, 0.1f);
  std::vector<float> out;
  againstSgemm(state, "product_gflops", 2.0 * positions * width * ffn,
               [&] { engine::linear(x.data(), positions, layer, out, engine::Activation::gelu); });
}
BENCHMARK(BM_EncoderProductBase)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// large-v3-turbo's widest encoder products over one window, on its
// published 16-bit weights: the first feed-forward layer (with GELU) and
// the second (added onto the residual), on the worker pool at the given
// threads, with the weights as published ([out][in], widened tile by tile
// for the matrix library) or laid out in panels (Arg 1).
void BM_EncoderProductHalvesLarge(benchmark::State& state) {
  const bool inPanels = state.range(0) == 1;
  if (inPanels && !engine::runsPanelProducts()) {
    state.SkipWithError("this processor takes 16-bit weights as they are published");
    return;
  }
  engine::setWorkerThreads(static_cast<int>(state.range(1)));
  const int positions = 1500, width = 1280, ffn = 5120;
  const auto layerOf = [&](int in, int out) {
    engine::Linear layer;
    layer.in = in;
    layer.out = out;
    engine::HalfWeights halves(static_cast<size_t>(in) * out);
    const std::vector<float> values = filled(halves.size(), 0.01f);
    engine::narrowToHalves(values.data(), values.size(), halves.data());
    layer.weight = engine::WeightMatrix(engine::TensorType::F16, std::move(halves));
    const std::vector<float> bias = filled(static_cast<size_t>(out), 0.1f);
    layer.bias.assign(bias.begin(), bias.end());
    if (inPanels) {
      layer.panels = std::make_shared<const engine::PanelledWeights>(layer.weight, in, out);
      layer.weight = engine::WeightMatrix();
    }
    return layer;
  };
  const engine::Linear fc1 = layerOf(width, ffn);
  const engine::Linear fc2 = layerOf(ffn, width);
  const std::vector<float> x = filled(static_cast<size_t>(positions) * width, 0.1f);
  std::vector<float> hidden;
  std::vector<float> residual(static_cast<size_t>(positions) * width, 0.0f);
  for (auto _ : state) {
    engine::linear(x.data(), positions, fc1, hidden, engine::Activation::gelu);
    engine::linearAdd(hidden.data(), positions, fc2, residual);
  }
  const double flops = 2.0 * 2.0 * positions * width * ffn;
  state.counters["gflops"] = benchmark::Counter(flops * static_cast<double>(state.iterations()) / 1e9,
                                                benchmark::Counter::kIsRate);
  engine::setWorkerThreads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}
BENCHMARK(BM_EncoderProductHalvesLarge)
    ->ArgsProduct({{0, 1}, {1, 8, 15}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();

void BM_EncoderAttentionBase(benchmark::State& state) {
  bundleFor(Size::base, engine::MatrixPath::openBlasFp32);
  const int positions = 1500, width = 512, heads = 8;
  const std::vector<float> qkv = filled(static_cast<size_t>(positions) * 3 * width, 0.05f);
  std::vector<float> out;
  againstSgemm(state, "attention_gflops", 2.0 * positions * positions * width * 2, [&] {
    engine::attention({qkv.data(), 3 * width}, positions, {qkv.data() + width, 3 * width},
                       {qkv.data() + 2 * width, 3 * width}, positions, heads, width / heads, -1, out);
  });
}
BENCHMARK(BM_EncoderAttentionBase)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// A decoded token's largest product, the tied vocabulary projection at
// base's size (51865 × 512, one row), with its weights held in f32 (0) or as
// the halves that exactly hold a checkpoint trained in halves (1): what a
// token reads, and at what rate.
void BM_VocabularyProductBase(benchmark::State& state) {
  bundleFor(Size::base, engine::MatrixPath::openBlasFp32);
  const int width = 512, vocabulary = 51865;
  std::vector<float> weights = filled(static_cast<size_t>(vocabulary) * width, 1.0f / 64);
  engine::Linear layer;
  layer.in = width;
  layer.out = vocabulary;
  layer.weight = engine::WeightMatrix(engine::Weights(weights.begin(), weights.end()));
  if (state.range(0) == 1) layer.weight = engine::halvesWhereExact(std::move(layer.weight));
  if (state.range(0) == 1 && !layer.weight.isHalf()) {
    state.SkipWithError("the weights are not exactly halves");
    return;
  }
  const std::vector<float> x = filled(width, 0.1f);
  std::vector<float> logits;
  for (auto _ : state) engine::linear(x.data(), 1, layer, logits);
  const double bytes = static_cast<double>(layer.weight.size()) * (layer.weight.isHalf() ? 2 : 4);
  state.SetLabel(layer.weight.isHalf() ? "halves" : "f32");
  state.counters["weight_mb"] = bytes / 1e6;
  state.counters["read_gb_per_s"] = benchmark::Counter(bytes / 1e9, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VocabularyProductBase)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The final pass in parts: the front end over 60 s, and one decoded token
// (the whole decoder and the tied output projection) partway into a window.
void BM_LogMel60s(benchmark::State& state) {
  bundleFor(Size::base, engine::MatrixPath::openBlasFp32);
  const std::vector<float> audio = speechLikeAudio(60);
  for (auto _ : state) benchmark::DoNotOptimize(whisper::logMelSpectrogram(audio, 80, whisper::kWindowSamples));
}
BENCHMARK(BM_LogMel60s)->Unit(benchmark::kMillisecond)->UseRealTime();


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
  state.counters["resident_mb"] = residentMegabytes();
}

// The encoder's products over one window: rows × depth by depth × columns,
// `count` of each (the stem's two convolutions, then per layer the joint
// query-key-value projection, the output projection and the feed-forward
// pair). Attention's own products stay with OpenBLAS and are not counted.
struct ProductShape {
  int rows, depth, columns, count;
};

std::vector<ProductShape> encoderProducts(const test::TinyWhisperShape& s) {
  const int d = s.width;
  const int t = 1500;
  return {{3000, 3 * s.melBins, d, 1}, {t, 3 * d, d, 1},     {t, d, 3 * d, s.encoderLayers},
          {t, d, d, s.encoderLayers},  {t, d, s.ffn, s.encoderLayers}, {t, s.ffn, d, s.encoderLayers}};
}

double productFlops(const std::vector<ProductShape>& shapes) {
  double flops = 0;
  for (const ProductShape& p : shapes) flops += 2.0 * p.rows * p.depth * p.columns * p.count;
  return flops;
}

double secondsOf(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each shape is run up to three times and its time scaled to its count.
constexpr int kRooflineRounds = 3;

// OpenBLAS's own threaded sgemm on all cores, over the given shapes.
double openBlasRooflineSeconds(const std::vector<ProductShape>& shapes) {
  openblas_set_num_threads(QThread::idealThreadCount());
  double seconds = 0;
  for (const ProductShape& p : shapes) {
    const engine::Weights a(static_cast<size_t>(p.rows) * p.depth, 0.5f), b(static_cast<size_t>(p.columns) * p.depth, 0.25f);
    engine::Weights c(static_cast<size_t>(p.rows) * p.columns);
    const auto product = [&] {
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, p.rows, p.columns, p.depth, 1.0f, a.data(), p.depth, b.data(),
                  p.depth, 0.0f, c.data(), p.columns);
    };
    product();
    const int rounds = std::min(p.count, kRooflineRounds);
    seconds += secondsOf([&] {
                 for (int i = 0; i < rounds; ++i) product();
               }) * p.count / rounds;
  }
  openblas_set_num_threads(1);
  return seconds;
}

// oneDNN's bare matmul of each shape in `type` (fp32 out), with its weights
// in the primitive's preferred layout and inputs already in `type`: what the
// hardware does for these shapes, with nothing of the engine around it.
double oneDnnRooflineSeconds(const std::vector<ProductShape>& shapes, dnnl::memory::data_type type) {
  using dnnl::memory;
  const dnnl::engine engine(dnnl::engine::kind::cpu, 0);
  dnnl::stream stream(engine);
  omp_set_num_threads(QThread::idealThreadCount());
  double seconds = 0;
  for (const ProductShape& p : shapes) {
    const memory::desc source({p.rows, p.depth}, type, memory::format_tag::ab);
    const memory::desc weights({p.depth, p.columns}, type, memory::format_tag::any);
    const memory::desc destination({p.rows, p.columns}, memory::data_type::f32, memory::format_tag::ab);
    const dnnl::matmul::primitive_desc description(dnnl::matmul::desc(source, weights, destination), engine);
    const dnnl::matmul product(description);
    const memory a(source, engine), b(description.weights_desc(), engine), c(destination, engine);
    const std::unordered_map<int, memory> arguments{{DNNL_ARG_SRC, a}, {DNNL_ARG_WEIGHTS, b}, {DNNL_ARG_DST, c}};
    std::memset(a.get_data_handle(), 0x3c, source.get_size());
    std::memset(b.get_data_handle(), 0x3c, description.weights_desc().get_size());
    product.execute(stream, arguments);
    stream.wait();
    const int rounds = std::min(p.count, kRooflineRounds);
    seconds += secondsOf([&] {
                 for (int i = 0; i < rounds; ++i) product.execute(stream, arguments);
                 stream.wait();
               }) * p.count / rounds;
  }
  return seconds;
}

const char* pathLabel(engine::MatrixPath path) {
  switch (path) {
    case engine::MatrixPath::openBlasFp32: return "fp32_OpenBLAS";
    case engine::MatrixPath::oneDnnFp32: return "fp32_oneDNN";
    default: return "bf16";
  }
}

struct Roofline {
  double openBlas = 0, oneDnn = 0, bf16 = 0;  // seconds

  void add(const Roofline& more) {
    openBlas += more.openBlas;
    oneDnn += more.oneDnn;
    bf16 += more.bf16;
  }
};

// The bare products of these shapes on fp32 OpenBLAS, fp32 oneDNN and, where
// the processor has a bf16 matrix unit, bf16 oneDNN.
Roofline measureRoofline(const std::vector<ProductShape>& shapes) {
  Roofline roofline;
  roofline.openBlas = openBlasRooflineSeconds(shapes);
  waitForBlasThreadsToRest();
  roofline.oneDnn = oneDnnRooflineSeconds(shapes, dnnl::memory::data_type::f32);
  if (engine::bf16MatrixPath()) roofline.bf16 = oneDnnRooflineSeconds(shapes, dnnl::memory::data_type::bf16);
  return roofline;
}

// The engine's product rate against each bare one; its share is against
// the fastest the hardware did.
void reportAgainstRoofline(benchmark::State& state, double gigaflops, double engineSeconds, const Roofline& roofline) {
  const double achieved = gigaflops / engineSeconds;
  double best = std::max(gigaflops / roofline.openBlas, gigaflops / roofline.oneDnn);
  state.counters["product_gflops"] = achieved;
  state.counters["roofline_fp32_openblas_gflops"] = gigaflops / roofline.openBlas;
  state.counters["roofline_fp32_onednn_gflops"] = gigaflops / roofline.oneDnn;
  if (roofline.bf16 > 0) {
    best = std::max(best, gigaflops / roofline.bf16);
    state.counters["roofline_bf16_gflops"] = gigaflops / roofline.bf16;
  }
  state.counters["share_of_roofline"] = achieved / best;
}

// The encoder on one 30 s window. After each run the same products run bare,
// so both see the same load on a shared machine.
void encoderWindow(benchmark::State& state, Size size, engine::MatrixPath path) {
  const whisper::WhisperBundle& bundle = bundleFor(size, path);
  const std::vector<ProductShape> shapes = encoderProducts(shapeOf(size));
  const whisper::LogMel mel = whisper::logMelSpectrogram(speechLikeAudio(30), bundle.model.dimensions().melBins);
  const std::vector<float> window = mel.window(0);
  double seconds = 0;
  Roofline roofline;
  for (auto _ : state) {
    seconds += secondsOf([&] { benchmark::DoNotOptimize(bundle.model.encode(window)); });
    state.PauseTiming();
    roofline.add(measureRoofline(shapes));
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["encoder_gflops"] = bundle.model.encoderFlops() * runs / seconds / 1e9;
  reportAgainstRoofline(state, productFlops(shapes) * runs / 1e9, seconds, roofline);
  state.counters["resident_mb"] = residentMegabytes();
}

// Seconds to read the file once from the page cache into memory of its own,
// as a program that reads a model whole would.
double rawReadSeconds(const QString& path) {
  const auto start = std::chrono::steady_clock::now();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const auto size = static_cast<size_t>(file.size());
  const std::unique_ptr<char[]> memory(new char[size]);
  constexpr size_t kChunk = size_t{64} << 20;
  for (size_t done = 0; done < size;) {
    const ssize_t got = ::read(file.handle(), memory.get() + done, std::min(kChunk, size - done));
    if (got <= 0) return 0;
    done += static_cast<size_t>(got);
  }
  benchmark::DoNotOptimize(memory[size - 1]);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A checkpoint's load (configuration, tokenizer, every weight ready for its
// products) beside a raw read of its weights file, both from the page cache.
void modelLoad(benchmark::State& state, Size size, engine::MatrixPath path) {
  releaseBundle();
  const QString folder = modelFolder(size);
  const QString weights = QDir(folder).filePath(QLatin1String(whisper::kWeightsFile));
  rawReadSeconds(weights);
  engine::applyInferenceThreads(QThread::idealThreadCount());
  double loadSeconds = 0, readSeconds = 0;
  for (auto _ : state) {
    std::shared_ptr<whisper::WhisperBundle> loadedNow;
    loadSeconds += secondsOf([&] { loadedNow = whisper::loadCheckpoint(folder, {}, path, kKeyValues); });
    state.PauseTiming();
    loadedNow.reset();
    readSeconds += rawReadSeconds(weights);
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["load_s"] = loadSeconds / runs;
  state.counters["raw_read_s"] = readSeconds / runs;
  state.counters["share_of_raw_read"] = readSeconds / loadSeconds;
  state.counters["file_mb"] = static_cast<double>(QFileInfo(weights).size()) / 1e6;
}

// The machine's streaming read rate (bytes per second): the better of the
// pool's threads and the count the engine gives a decoded token, over a
// buffer well beyond the caches.
double machineReadRate() {
  static const double rate = [] {
    constexpr size_t kBytes = size_t{512} << 20;
    return std::max(engine::streamingReadRate(engine::workerThreads(), kBytes),
                    engine::streamingReadRate(engine::memoryBoundThreads(), kBytes));
  }();
  return rate;
}

// What one decoded token reads from memory: every decoder weight and the
// output projection (16-bit, as published), the window's cross-attention
// keys and values, and the self-attention cache of `length` tokens.
double decodedTokenBytes(const test::TinyWhisperShape& s, int length) {
  const double d = s.width;
  const double weights = s.decoderLayers * (6 * d * d + 2 * d * s.ffn) + d * s.vocabulary;
  const double cross = s.decoderLayers * 2.0 * 1500 * d * (kKeyValues == engine::KeyValuePrecision::half ? 2 : 4);
  const double self = s.decoderLayers * 2.0 * length * d * sizeof(float);
  return weights * (s.halfPrecision ? 2 : 4) + cross + self;
}

void reportAgainstBandwidth(benchmark::State& state, Size size, int length, double tokenSeconds) {
  const double bytes = decodedTokenBytes(shapeOf(size), length);
  const double rate = machineReadRate();
  state.counters["token_mb"] = bytes / 1e6;
  state.counters["token_gbps"] = bytes / tokenSeconds / 1e9;
  state.counters["read_gbps"] = rate / 1e9;
  state.counters["share_of_bandwidth"] = bytes / tokenSeconds / rate;
}

// A decoded token's products, one row each: per layer the self-attention's
// joint projection and output, the cross-attention's query and output, the
// feed-forward pair; then the vocabulary's.
std::vector<ProductShape> decoderProducts(const test::TinyWhisperShape& s) {
  const int d = s.width;
  const int layers = s.decoderLayers;
  return {{1, d, 3 * d, layers}, {1, d, d, 3 * layers}, {1, d, s.ffn, layers}, {1, s.ffn, d, layers},
          {1, d, s.vocabulary, 1}};
}

// One decoded token (the whole decoder and the tied output projection)
// partway into a window, then the roofline of its products.
// Seconds of the state's decoded tokens, each the 51st of a window; the
// cache's length before each is `prefix`.
double timeDecodedTokens(benchmark::State& state, const whisper::WhisperBundle& bundle, int& prefix) {
  const whisper::LogMel mel = whisper::logMelSpectrogram(speechLikeAudio(30), bundle.model.dimensions().melBins);
  whisper::DecoderCache cache = bundle.model.startDecoding(bundle.model.encode(mel.window(0)));
  const int start = bundle.tokenizer->specials().startOfTranscript;
  benchmark::DoNotOptimize(bundle.model.decode(cache, std::vector<int>(50, start)));
  prefix = cache.length;
  double seconds = 0;
  for (auto _ : state) {
    cache.length = prefix;
    seconds += secondsOf([&] { benchmark::DoNotOptimize(bundle.model.decode(cache, {start})); });
  }
  return seconds;
}

void decoderToken(benchmark::State& state, Size size, engine::MatrixPath path) {
  int prefix = 0;
  const double seconds = timeDecodedTokens(state, bundleFor(size, path), prefix);
  const std::vector<ProductShape> shapes = decoderProducts(shapeOf(size));
  const Roofline roofline = measureRoofline(shapes);
  reportAgainstRoofline(state, productFlops(shapes) * static_cast<double>(state.iterations()) / 1e9, seconds, roofline);
  reportAgainstBandwidth(state, size, prefix + 1, seconds / static_cast<double>(state.iterations()));
  state.counters["threads"] = engine::workerThreads();
  state.counters["token_threads"] = engine::memoryBoundThreads();
}

// The same token with the pool at `threads` threads (the setting
// whisperThreadCount), against the machine's read rate.
void decoderTokenOnThreads(benchmark::State& state, Size size, int threads) {
  const whisper::WhisperBundle& bundle = bundleFor(size, engine::fp32MatrixPath());
  engine::applyInferenceThreads(threads);
  int prefix = 0;
  const double seconds = timeDecodedTokens(state, bundle, prefix);
  reportAgainstBandwidth(state, size, prefix + 1, seconds / static_cast<double>(state.iterations()));
  engine::applyInferenceThreads(QThread::idealThreadCount());
}

void finalPass60s(benchmark::State& state, Size size, engine::MatrixPath path) {
  finalPass60s(state, bundleFor(size, path));
}

// The final pass on the automatic path with the pool at `threads` threads
// (the setting whisperThreadCount), its jobs fitted to the cores the
// machine's other work leaves (fit 1) or on every thread of the pool
// (fit 0, as before the pool looked at the machine): run beside busy
// processes, it shows what the fitting saves.
void finalPassOnThreads(benchmark::State& state, Size size, int threads, bool fit) {
  const whisper::WhisperBundle& bundle =
      bundleFor(size, engine::matrixPathFor(engine::MatrixPrecision::automatic));
  engine::applyInferenceThreads(threads);
  engine::fitWorkerThreadsToMachine(fit);
  finalPass60s(state, bundle);
  state.counters["pass_threads_at_end"] = engine::passThreads();
  engine::fitWorkerThreadsToMachine(true);
  engine::applyInferenceThreads(QThread::idealThreadCount());
}

// Without a bf16 unit the bf16 path is too slow to be worth timing: where
// oneDNN makes bf16 products without one, the encoder runs on them once,
// for how far its output lies from fp32's and whether its check took it.
void bf16EncoderCorrectness(benchmark::State& state, Size size) {
  if (!engine::oneDnnMakesBf16Products()) {
    state.SkipWithError("no bf16 matrix unit on this processor, and without AVX-512 oneDNN makes no bf16 product");
    for (auto _ : state) {
    }
    return;
  }
  const whisper::LogMel mel = whisper::logMelSpectrogram(speechLikeAudio(30), shapeOf(size).melBins);
  const std::vector<float> window = mel.window(0);
  const std::vector<float> expected = bundleFor(size, engine::fp32MatrixPath()).model.encode(window);
  const whisper::WhisperBundle& bundle = bundleFor(size, engine::MatrixPath::avx512Bf16);
  std::vector<float> encoded;
  for (auto _ : state) encoded = bundle.model.encode(window);
  state.SetLabel("no bf16 matrix unit: oneDNN's bf16 kernels without one, for correctness only");
  state.counters["relative_error_vs_fp32"] = engine::relativeError(encoded, expected);
  state.counters["check_took_bf16"] = engine::isBf16(bundle.model.matrixPath()) ? 1 : 0;
}

// What the pool itself costs a token, which posts some thirty jobs: one
// job of a slice per thread, each slice empty or of about 5 µs of work.
void poolJob(benchmark::State& state) {
  const long steps = state.range(0);
  const long slices = engine::workerThreads();
  std::atomic<unsigned long> sink{0};
  for (auto _ : state) {
    engine::parallelSlices(slices, 1, [&](long begin, long) {
      auto value = static_cast<unsigned long>(begin);
      for (long i = 0; i < steps; ++i) value = value * 1103515245UL + 12345UL;
      sink.fetch_add(value, std::memory_order_relaxed);
    });
  }
}

// Every path side by side at each size; bf16 timed only where the processor
// has a bf16 unit, else measured for correctness alone.
void registerPaths() {
  const std::optional<engine::MatrixPath> bf16 = engine::bf16MatrixPath();
  for (const auto& [size, name, encoderRuns, passRuns] :
       {std::tuple{Size::base, "Base", 5, 3}, std::tuple{Size::largeTurbo, "LargeTurbo", 2, 2}}) {
    for (const engine::MatrixPath path : {engine::MatrixPath::openBlasFp32, engine::MatrixPath::oneDnnFp32,
                                           bf16.value_or(engine::MatrixPath::avx512Bf16)}) {
      const std::string suffix = std::string(name) + "/" + pathLabel(path);
      if (engine::isBf16(path) && !bf16) {
        benchmark::RegisterBenchmark(("BM_EncoderWindow" + suffix).c_str(),
                                     [size = size](benchmark::State& state) { bf16EncoderCorrectness(state, size); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
        continue;
      }
      const auto bound = [](void (*body)(benchmark::State&, Size, engine::MatrixPath), Size s, engine::MatrixPath p) {
        return [=](benchmark::State& state) { body(state, s, p); };
      };
      benchmark::RegisterBenchmark(("BM_ModelLoad" + suffix).c_str(), bound(modelLoad, size, path))
          ->Unit(benchmark::kMillisecond)
          ->Iterations(3)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("BM_EncoderWindow" + suffix).c_str(), bound(encoderWindow, size, path))
          ->Unit(benchmark::kMillisecond)
          ->Iterations(encoderRuns)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("BM_DecoderToken" + suffix).c_str(), bound(decoderToken, size, path))
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("BM_FinalPass60s" + suffix).c_str(), bound(finalPass60s, size, path))
          ->Unit(benchmark::kMillisecond)
          ->Iterations(passRuns)
          ->UseRealTime();
    }
    std::vector<int> threadCounts;
    for (const int threads : {1, 2, 4, 8, QThread::idealThreadCount()})
      if (threads <= QThread::idealThreadCount() && std::find(threadCounts.begin(), threadCounts.end(), threads) == threadCounts.end())
        threadCounts.push_back(threads);
    for (const int threads : {8, QThread::idealThreadCount()})
      for (const bool fit : {false, true})
        benchmark::RegisterBenchmark(
            ("BM_FinalPassOnThreads" + std::string(name) + "/" + std::to_string(threads) + "/fit:" + std::to_string(fit))
                .c_str(),
            [size = size, threads, fit](benchmark::State& state) { finalPassOnThreads(state, size, threads, fit); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(passRuns)
            ->UseRealTime();
    for (const int threads : threadCounts) {
      benchmark::RegisterBenchmark(("BM_DecoderTokenThreads" + std::string(name) + "/" + std::to_string(threads)).c_str(),
                                   [size = size, threads](benchmark::State& state) { decoderTokenOnThreads(state, size, threads); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerPaths();
  for (const long steps : {0L, 2000L})
    benchmark::RegisterBenchmark("BM_PoolJob", poolJob)->Arg(steps)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
