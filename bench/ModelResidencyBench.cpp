// What each speech model costs resident, on each matrix path: every case
// runs in a child process of its own that loads the published weights
// (BREVIO_REAL_PARAKEET, BREVIO_REAL_WHISPER_BASE, BREVIO_REAL_WHISPER_LARGE,
// which ./scripts/test exports), transcribes 30 s of speech-like audio and
// then windows of 2 to 30 s one after another, as a meeting's live side and
// final pass do. Reports the peak (VmHWM, the load's and the decodes'), the
// resident and anonymous memory once the first transcription has settled,
// and how much the anonymous memory grew over the windows after it, per
// hundred windows (BREVIO_BENCH_WINDOWS of them, 40 by default); also the
// peak and the time once the load alone is done. A case whose weights are
// not named is skipped. Parakeet loads as the app loads it, checked against
// its file's SHA-256 (taken in the parent beforehand).
// Its load also reports the most of its file held in memory at once.
// Run: build/bench/bench_model_residency (one large model at a time).
#include "ChildProcessFigures.h"
#include "EngineBenchSupport.h"
#include "platform/core/ProcessHeap.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/parakeet/NativeParakeetBackend.h"
#include "platform/speech/parakeet/ParakeetModel.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

using namespace brevio;
using bench::figuresFromChild;
using bench::peakResidentMegabytes;
using bench::residentMegabytes;
using bench::speechLikeAudio;
using bench::statusMegabytes;

// BREVIO_BENCH_WINDOWS sets how many (40 by default; the large model takes
// about ten seconds a window on a shared machine).
int windowCount() {
  bool ok = false;
  const int count = qEnvironmentVariableIntValue("BREVIO_BENCH_WINDOWS", &ok);
  return ok && count > 0 ? count : 40;
}

struct Figures {
  double peak = 0;
  double resident = 0;
  double anonymous = 0;
  double growthPerHundredWindows = 0;
  double fileHeld = 0;  // the most of the weights file held at once while loading
  double loadPeak = 0;  // VmHWM once loaded, before any transcription
  double loadSeconds = 0;
};

// `transcribe` a first 30 s, then windows of 2 to 30 s.
Figures measure(const std::function<void(const std::vector<float>&)>& transcribe) {
  transcribe(speechLikeAudio(30));
  Figures figures;
  figures.resident = residentMegabytes();
  figures.anonymous = statusMegabytes("RssAnon:");
  const double before = figures.anonymous;
  const int windows = windowCount();
  for (int w = 0; w < windows; ++w) transcribe(speechLikeAudio(2.0 + (w * 7) % 29));
  figures.growthPerHundredWindows = (statusMegabytes("RssAnon:") - before) * 100.0 / windows;
  figures.peak = peakResidentMegabytes();
  return figures;
}

// The file the engine loads from a model folder: its archive, else the library layout's weights.
QString parakeetWeightsIn(const QString& folder) {
  const QString archive = parakeet::archiveIn(folder);
  return archive.isEmpty() ? QDir(folder).filePath(QLatin1String(parakeet::LibraryCheckpoint::kWeightsFile)) : archive;
}

std::string sha256Of(const QString& path) {
  QFile file(path);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) return {};
  return hash.result().toHex().toStdString();
}

Figures parakeetFigures(const QString& folder, engine::MatrixPath path, const std::string& sha256Hex) {
  QElapsedTimer timer;
  timer.start();
  std::shared_ptr<const parakeet::ParakeetModel> model;
  double fileHeld = 0;
  const QString archive = parakeet::archiveIn(folder);
  if (archive.isEmpty()) {
    const auto checkpoint = parakeet::LibraryCheckpoint::open(folder, sha256Hex);
    model = std::make_shared<const parakeet::ParakeetModel>(*checkpoint, path);
    fileHeld = double(checkpoint->mostHeldFileBytes()) / (1 << 20);
  } else {
    const auto checkpoint = parakeet::ParakeetCheckpoint::open(archive, sha256Hex);
    model = std::make_shared<const parakeet::ParakeetModel>(*checkpoint, path);
    fileHeld = double(checkpoint->mostHeldFileBytes()) / (1 << 20);
  }
  const double loadSeconds = timer.elapsed() / 1000.0;
  const double loadPeak = peakResidentMegabytes();
  Figures figures =
      measure([&](const std::vector<float>& audio) { benchmark::DoNotOptimize(model->transcribe(audio.data(), audio.size())); });
  figures.fileHeld = fileHeld;
  figures.loadPeak = loadPeak;
  figures.loadSeconds = loadSeconds;
  return figures;
}

Figures whisperFigures(const QString& folder, engine::MatrixPath path) {
  QElapsedTimer timer;
  timer.start();
  const auto bundle = whisper::loadCheckpoint(folder, folder, path);
  const double loadSeconds = timer.elapsed() / 1000.0;
  const double loadPeak = peakResidentMegabytes();
  DecodingOptions options;
  options.language = QStringLiteral("en");
  options.wordTimestamps = true;
  options.temperatureFallbackCount = 0;
  Figures figures =
      measure([&](const std::vector<float>& audio) { benchmark::DoNotOptimize(whisper::transcribeSamples(*bundle, audio, options)); });
  figures.loadPeak = loadPeak;
  figures.loadSeconds = loadSeconds;
  return figures;
}

// The figures of `work` in a child process set up as the app runs.
std::optional<Figures> inChild(const std::function<Figures()>& work) {
  return figuresFromChild<Figures>([&] {
    limitHeapArenas();  // as the app's main() does
    engine::applyInferenceThreads(QThread::idealThreadCount());
    return work();
  });
}

engine::MatrixPath pathOf(int64_t index) {
  return index == 0 ? engine::matrixPathFor(engine::MatrixPrecision::automatic)
                    : engine::matrixPathFor(engine::MatrixPrecision::fp32);
}

void report(benchmark::State& state, const char* variable, bool parakeet) {
  const QString folder = qEnvironmentVariable(variable);
  if (folder.isEmpty()) {
    state.SkipWithError((std::string(variable) + " names no published weights").c_str());
    return;
  }
  const engine::MatrixPath path = pathOf(state.range(0));
  const std::string sha256Hex = parakeet ? sha256Of(parakeetWeightsIn(folder)) : std::string();
  std::optional<Figures> figures;
  for (auto _ : state)
    figures = inChild([&] { return parakeet ? parakeetFigures(folder, path, sha256Hex) : whisperFigures(folder, path); });
  if (!figures) {
    state.SkipWithError("the child process failed");
    return;
  }
  state.counters["peak_mb"] = figures->peak;
  state.counters["load_peak_mb"] = figures->loadPeak;
  state.counters["load_s"] = figures->loadSeconds;
  state.counters["settled_rss_mb"] = figures->resident;
  state.counters["settled_anon_mb"] = figures->anonymous;
  state.counters["anon_growth_mb_per_100_windows"] = figures->growthPerHundredWindows;
  if (parakeet) state.counters["file_held_mb"] = figures->fileHeld;
  state.SetLabel(engine::matrixPathName(path).toStdString());
}

void BM_ParakeetResident(benchmark::State& state) { report(state, "BREVIO_REAL_PARAKEET", true); }
void BM_WhisperBaseResident(benchmark::State& state) { report(state, "BREVIO_REAL_WHISPER_BASE", false); }
void BM_WhisperLargeTurboResident(benchmark::State& state) { report(state, "BREVIO_REAL_WHISPER_LARGE", false); }
BENCHMARK(BM_ParakeetResident)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_WhisperBaseResident)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_WhisperLargeTurboResident)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
