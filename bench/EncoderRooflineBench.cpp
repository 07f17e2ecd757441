// The Whisper encoder's arithmetic rate on one 30 s window against what the
// processor reaches on a plain product of the precision the encoder runs,
// both in the same run: the roofline is oneDNN's bare matmul of the
// encoder's largest product (its first feed-forward layer, 1,500 positions
// by the model's width into four times that), in bf16 where the processor
// has bf16 matrix units and the encoder runs on them, in fp32 elsewhere,
// inputs already in that type and weights in the primitive's own layout,
// on as many OpenMP threads as the engine's pool has; the
// encoder's rate counts every product of its shapes (the stem's
// convolutions, the projections, attention's scores and weighted sums, the
// feed-forward pair). The roofline is taken twice: on one weight matrix,
// which stays in the cache from one product to the next, and on weights
// streamed from memory (a new matrix each product), as a pass streams each
// of its layers' weights. They take turns with the encoder, so that a busy
// machine weighs on all alike, and the run reports each one's median rate and best round,
// their ratios, the load average at its start and end, and a digest of the
// first encoding's bits (the same at every thread count, and across a
// change that should not move them). The timed passes follow that first
// one, as every window of a pass after its first does, on the working
// memory the model kept from it (kept_scratch_mb).
//
// The pool runs exactly the threads asked (not fitted to the free cores),
// so that both sides use the same count. It reads the published
// large-v3-turbo weights from BREVIO_REAL_WHISPER_LARGE (scripts/test
// exports it), else random weights of the same shapes;
// --checkpoint=base reads base (BREVIO_REAL_WHISPER_BASE).
//   /work/brief/heavy build/bench/bench_encoder_roofline [--checkpoint=base]
#include "CheckpointArgument.h"
#include "EngineBenchSupport.h"
#include "LoadReadings.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/engine/WorkerPool.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/whisper/TinyWhisperModel.h"

#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <oneapi/dnnl/dnnl.hpp>
#include <omp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using namespace brevio;

constexpr int kRounds = 7;
// Products of the roofline per round: about as long as an encoder pass.
constexpr int kProductsPerRound = 12;

const bench::PublishedCheckpoint*& chosenCheckpoint() {
  static const bench::PublishedCheckpoint* chosen = &bench::kLargeCheckpoint;
  return chosen;
}

bool large() { return chosenCheckpoint() == &bench::kLargeCheckpoint; }

// The published weights where the tests' script fetched them, else random
// ones of the published shapes, written by a child process so their
// generation does not weigh on this one.
QString modelFolder(QString& source) {
  const QString published = qEnvironmentVariable(chosenCheckpoint()->variable);
  if (!published.isEmpty()) {
    source = QStringLiteral("published weights");
    return published;
  }
  static QTemporaryDir folder;
  const test::TinyWhisperShape shape = large() ? test::publishedLargeTurboShape() : test::publishedBaseShape();
  const pid_t child = fork();
  if (child == 0) {
    test::writeTinyWhisperModel(folder.path(), shape);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  source = QStringLiteral("random weights of the published shapes");
  return folder.path();
}

double secondsOf(const auto& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// oneDNN's bare matmul, rows × depth by depth × columns into fp32, its
// inputs of `type` (bf16 or f32), on `threads` OpenMP threads, ready to run
// again and again (the engine keeps OpenMP to one thread per call, so the
// count is set around each use). Its weights are one matrix, or with
// `weightCopies` as many different matrices taken in turn, so that each
// product reads its weights from memory, as each layer of an encoder's pass
// reads its own: one matrix stays in the cache from one product to the next.
class BareProduct {
 public:
  BareProduct(int rows, int depth, int columns, int threads, dnnl::memory::data_type type, int weightCopies = 1)
      : m_flops(2.0 * rows * depth * columns), m_threads(threads), m_engine(dnnl::engine::kind::cpu, 0), m_stream(m_engine) {
    using dnnl::memory;
    // oneDNN cuts a primitive's work for the threads of the moment it is made.
    omp_set_num_threads(m_threads);
    const memory::desc source({rows, depth}, type, memory::format_tag::ab);
    const memory::desc weights({depth, columns}, type, memory::format_tag::any);
    const memory::desc destination({rows, columns}, memory::data_type::f32, memory::format_tag::ab);
    const dnnl::matmul::primitive_desc description(dnnl::matmul::desc(source, weights, destination), m_engine);
    m_implementation = description.impl_info_str();
    m_product = dnnl::matmul(description);
    const memory a(source, m_engine), c(destination, m_engine);
    // bf16 0x3c3c and f32 0x3c3c3c3c are both about 0.0115: finite sums,
    // never denormal.
    std::memset(a.get_data_handle(), 0x3c, source.get_size());
    for (int copy = 0; copy < weightCopies; ++copy) {
      const memory b(description.weights_desc(), m_engine);
      std::memset(b.get_data_handle(), 0x3c, description.weights_desc().get_size());
      m_arguments.push_back({{DNNL_ARG_SRC, a}, {DNNL_ARG_WEIGHTS, b}, {DNNL_ARG_DST, c}});
    }
    omp_set_num_threads(1);
    run(1);
  }

  // Seconds for `count` products.
  double run(int count) {
    omp_set_num_threads(m_threads);
    const double seconds = secondsOf([&] {
      for (int i = 0; i < count; ++i) m_product.execute(m_stream, m_arguments[m_next++ % m_arguments.size()]);
      m_stream.wait();
    });
    omp_set_num_threads(1);
    return seconds;
  }

  double flops() const { return m_flops; }
  const std::string& implementation() const { return m_implementation; }

 private:
  double m_flops;
  int m_threads;
  dnnl::engine m_engine;
  dnnl::stream m_stream;
  dnnl::matmul m_product;
  std::vector<std::unordered_map<int, dnnl::memory>> m_arguments;
  size_t m_next = 0;
  std::string m_implementation;
};

// Copies of a depth × columns weight matrix of `type` that together hold
// eight times the largest cache a processor here has (32 MB), so that none
// is still cached when its turn comes again.
int streamedWeightCopies(int depth, int columns, dnnl::memory::data_type type) {
  constexpr double kBytesPassed = 8.0 * 32 * 1024 * 1024;
  const double bytes = static_cast<double>(depth) * columns * (type == dnnl::memory::data_type::bf16 ? 2 : 4);
  return static_cast<int>(std::ceil(kBytesPassed / bytes));
}

// OpenMP's workers spin a while after their last product before they sleep;
// the encoder straight after would share its cores with them. Waits until
// the process is idle (under a fifth of a core over 20 ms), at most a second.
void waitForOpenMpThreadsToRest() {
  constexpr auto kStep = std::chrono::milliseconds(20);
  for (int step = 0; step < 50; ++step) {
    const double before = bench::processorSeconds();
    std::this_thread::sleep_for(kStep);
    if (bench::processorSeconds() - before < 0.2 * std::chrono::duration<double>(kStep).count()) return;
  }
}

// A digest of the values' bits (FNV-1a), to show whether a change or a
// thread count moved any of them.
quint64 bitsDigest(const std::vector<float>& values) {
  quint64 digest = 14695981039346656037ull;
  for (const float value : values) {
    const auto bits = std::bit_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
      digest ^= (bits >> shift) & 0xffu;
      digest *= 1099511628211ull;
    }
  }
  return digest;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_EncoderAgainstRoofline(benchmark::State& state) {
  // bf16 where the processor multiplies it in hardware, as the app would;
  // elsewhere the fp32 path the app takes there.
  const std::optional<engine::MatrixPath> bf16 = engine::bf16MatrixPath();
  const engine::MatrixPath path = bf16 ? *bf16 : engine::fp32MatrixPath();
  const dnnl::memory::data_type rooflineType = bf16 ? dnnl::memory::data_type::bf16 : dnnl::memory::data_type::f32;
  const int threads = static_cast<int>(state.range(0));
  if (threads > QThread::idealThreadCount()) {
    state.SkipWithError("more threads than the machine's cores");
    return;
  }
  engine::applyInferenceThreads(threads);
  engine::fitWorkerThreadsToMachine(false);
  static QString source;
  static const std::shared_ptr<whisper::WhisperBundle> bundle = whisper::loadCheckpoint(modelFolder(source), {}, path);
  const whisper::WhisperDimensions& dims = bundle->model.dimensions();
  const whisper::LogMel mel = whisper::logMelSpectrogram(bench::speechLikeAudio(30), dims.melBins);
  const std::vector<float> window = mel.window(0);
  BareProduct roofline(dims.audioPositions, dims.modelWidth, dims.encoderFfn, threads, rooflineType);
  BareProduct streamed(dims.audioPositions, dims.modelWidth, dims.encoderFfn, threads, rooflineType,
                       streamedWeightCopies(dims.modelWidth, dims.encoderFfn, rooflineType));
  // As a pass keeps it from one window to the next.
  const engine::ScratchPool::Keeping keptScratch = bundle->model.keepScratch();
  const std::vector<float> firstEncoding = bundle->model.encode(window);
  const QString loadBefore = bench::loadAverage();
  std::vector<double> encoderRates, rooflineRates, streamedRates;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const double encoderSeconds = secondsOf([&] { benchmark::DoNotOptimize(bundle->model.encode(window)); });
      encoderRates.push_back(bundle->model.encoderFlops() / encoderSeconds / 1e9);
      rooflineRates.push_back(roofline.flops() * kProductsPerRound / roofline.run(kProductsPerRound) / 1e9);
      streamedRates.push_back(streamed.flops() * kProductsPerRound / streamed.run(kProductsPerRound) / 1e9);
      waitForOpenMpThreadsToRest();
    }
  }
  // On a loaded machine OpenMP's bare product loses most where a thread of
  // its static split is descheduled: the best round of each is what each
  // reached when the machine let it.
  const double encoderBest = *std::max_element(encoderRates.begin(), encoderRates.end());
  const double bareBest = *std::max_element(rooflineRates.begin(), rooflineRates.end());
  state.counters["encoder_best_gflops"] = encoderBest;
  state.counters["roofline_best_gflops"] = bareBest;
  state.counters["share_of_best_roofline"] = encoderBest / bareBest;
  const double encoder = median(encoderRates), bare = median(rooflineRates);
  state.counters["encoder_gflops"] = encoder;
  state.counters["encoder_s"] = bundle->model.encoderFlops() / encoder / 1e9;
  state.counters["roofline_gflops"] = bare;
  state.counters["share_of_roofline"] = encoder / bare;
  const double streamedBare = median(streamedRates);
  state.counters["streamed_roofline_gflops"] = streamedBare;
  state.counters["share_of_streamed_roofline"] = encoder / streamedBare;
  state.counters["encoder_gflop"] = bundle->model.encoderFlops() / 1e9;
  state.counters["kept_scratch_mb"] = static_cast<double>(bundle->model.scratchBytes()) / (1 << 20);
  state.SetLabel(QStringLiteral("%1, %2, %3; roofline %4; load %5 to %6; encoding's bits %7")
                     .arg(QLatin1String(chosenCheckpoint()->name), source, engine::matrixPathName(path),
                          QString::fromStdString(roofline.implementation()), loadBefore, bench::loadAverage())
                     .arg(bitsDigest(firstEncoding), 16, 16, QLatin1Char('0'))
                     .toStdString());
  engine::fitWorkerThreadsToMachine(true);
  engine::applyInferenceThreads(QThread::idealThreadCount());
}
BENCHMARK(BM_EncoderAgainstRoofline)->Arg(8)->Arg(15)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!bench::takeCheckpointArgument(argc, argv, chosenCheckpoint())) {
    std::fprintf(stderr, "--checkpoint takes base or large\n");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
