// What holding a model's weights in memory the engine owns costs against
// mapping the file: the time to have every byte resident (read into the
// engine's own large pages, or mapped and every page faulted in as the
// mapped load did) from the page cache, and the memory resident after
// (anonymous against file-backed), on the published base weights
// (BREVIO_REAL_WHISPER_BASE) and on a file the size of large-v3-turbo's;
// then the whole base checkpoint's load on each matrix path, with what
// stays resident once the load has given back the bytes it laid out anew.
//   build/bench/bench_model_file_hold --benchmark_filter=Base
#include "platform/speech/engine/HeldModelFile.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/engine/WorkerPool.h"
#include "platform/speech/whisper/WhisperRecognizer.h"

#include "EngineBenchSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <span>
#include <vector>

namespace {

using namespace brevio;
using bench::statusMegabytes;

QString baseFolder() { return qEnvironmentVariable("BREVIO_REAL_WHISPER_BASE"); }

// A file of the published large-v3-turbo weights' size (1.62 GB), made once.
QString largeSizedFile() {
  static std::unique_ptr<QTemporaryDir> folder;
  if (!folder) {
    folder = std::make_unique<QTemporaryDir>();
    QFile file(folder->filePath(QStringLiteral("model.safetensors")));
    if (!file.open(QIODevice::WriteOnly)) return {};
    const QByteArray block(64 << 20, '\x3c');
    for (int written = 0; written < 1618; written += 64) file.write(block);
  }
  return folder->filePath(QStringLiteral("model.safetensors"));
}

QString weightsOf(int which) {
  return which == 0 ? QDir(baseFolder()).filePath(QStringLiteral("model.safetensors")) : largeSizedFile();
}

// Every page of a mapping read once, on the engine's pool, as the mapped
// load faulted the weights in before the first pass.
void touchEveryPage(std::span<const std::byte> bytes) {
  const long pageSize = sysconf(_SC_PAGESIZE);
  madvise(const_cast<std::byte*>(bytes.data()), bytes.size(), MADV_WILLNEED);
  const long pages = static_cast<long>((bytes.size() + static_cast<size_t>(pageSize) - 1) / static_cast<size_t>(pageSize));
  engine::parallelFor(pages, 256, [&](long from, long to) {
    unsigned char seen = 0;
    for (long page = from; page < to; ++page)
      seen ^= static_cast<unsigned char>(bytes[static_cast<size_t>(page * pageSize)]);
    benchmark::DoNotOptimize(seen);
  });
}

// The file mapped read-only, paged in on demand: the hold the engine's own
// copy is measured against.
class MappedWeights {
 public:
  explicit MappedWeights(const QString& path) {
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return;
    m_size = static_cast<size_t>(QFile(path).size());
    void* mapped = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    ::close(descriptor);  // the mapping keeps the file
    if (mapped != MAP_FAILED) m_data = static_cast<const std::byte*>(mapped);
  }
  ~MappedWeights() {
    if (m_data) ::munmap(const_cast<std::byte*>(m_data), m_size);
  }
  MappedWeights(const MappedWeights&) = delete;
  MappedWeights& operator=(const MappedWeights&) = delete;

  std::span<const std::byte> bytes() const { return {m_data, m_data ? m_size : 0}; }

 private:
  const std::byte* m_data = nullptr;
  size_t m_size = 0;
};

enum class Hold { mapped, held };

void holdWeights(benchmark::State& state, Hold hold) {
  const QString path = weightsOf(static_cast<int>(state.range(0)));
  if (path.isEmpty() || !QFile::exists(path)) {
    state.SkipWithError("no weights: export BREVIO_REAL_WHISPER_BASE");
    return;
  }
  {
    const MappedWeights warm(path);  // into the page cache first
    touchEveryPage(warm.bytes());
  }
  double anonymous = 0;
  double fileBacked = 0;
  for (auto _ : state) {
    const double anonymousBefore = statusMegabytes("RssAnon:");
    const double fileBefore = statusMegabytes("RssFile:");
    const auto measure = [&] {
      anonymous = statusMegabytes("RssAnon:") - anonymousBefore;
      fileBacked = statusMegabytes("RssFile:") - fileBefore;
    };
    if (hold == Hold::mapped) {
      const MappedWeights file(path);
      touchEveryPage(file.bytes());
      measure();
    } else {
      const engine::HeldModelFile file(path);
      measure();
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(QFile(path).size()));
  state.counters["resident_anonymous_MB"] = anonymous;
  state.counters["resident_file_MB"] = fileBacked;
}

void BM_HoldMappedAndTouched(benchmark::State& state) { holdWeights(state, Hold::mapped); }
void BM_HoldCopied(benchmark::State& state) { holdWeights(state, Hold::held); }
// 0: the published base weights (290 MB); 1: a file of large-v3-turbo's size.
BENCHMARK(BM_HoldMappedAndTouched)->ArgName("Base0Large1")->Arg(0)->Arg(1)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoldCopied)->ArgName("Base0Large1")->Arg(0)->Arg(1)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LoadBaseCheckpoint(benchmark::State& state) {
  if (baseFolder().isEmpty()) {
    state.SkipWithError("no weights: export BREVIO_REAL_WHISPER_BASE");
    return;
  }
  const auto path = static_cast<engine::MatrixPath>(state.range(0));
  if (engine::isBf16(path) && engine::bf16MatrixPath() != path) {
    state.SkipWithError("this processor has no such bf16 path");
    return;
  }
  double anonymous = 0;
  double peak = 0;
  for (auto _ : state) {
    bench::restartPeakCounter();
    const double before = statusMegabytes("RssAnon:");
    const auto bundle = whisper::loadCheckpoint(baseFolder(), {}, path);
    anonymous = statusMegabytes("RssAnon:") - before;
    peak = bench::peakResidentMegabytes();
    benchmark::DoNotOptimize(bundle);
  }
  state.counters["resident_anonymous_MB"] = anonymous;
  state.counters["peak_resident_MB"] = peak;
  state.SetLabel(engine::matrixPathName(path).toStdString());
}
BENCHMARK(BM_LoadBaseCheckpoint)
    ->ArgName("path")
    ->Arg(static_cast<int>(engine::MatrixPath::openBlasFp32))
    ->Arg(static_cast<int>(engine::MatrixPath::oneDnnFp32))
    ->Arg(static_cast<int>(engine::MatrixPath::avx512Bf16))
    ->Arg(static_cast<int>(engine::MatrixPath::amxBf16))
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
