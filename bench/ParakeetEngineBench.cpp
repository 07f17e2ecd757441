// Our Parakeet TDT engine at the published model's shape (random weights,
// the same work) on the matrix path the app takes: the front end on 60 s,
// the encoder on 5 s, 30 s and 60 s and its subsampling on 60 s, one
// prediction-and-joint step, the final pass of 60 s with its real-time
// factor, key-up → text of a 5 s dictation take, and the resident and peak
// memory; then, in the same run, our Whisper engine's final pass on the
// same 60 s at large-v3-turbo's shape, so the two read side by side.
// With BREVIO_REAL_PARAKEET naming the published files (./scripts/test
// fetches them into the test cache: scripts/real-parakeet-weights), the
// published weights are loaded from their library layout as the app loads
// them. Without it, a random checkpoint (2.5 GB) is written once into the
// temporary folder by the tiny-model script and kept there for later runs;
// its joint emits a token every four frames, about the rate of speech, so
// the final pass counts the decoding's steps too.
#include "EngineBenchSupport.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/parakeet/ParakeetModel.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "platform/whisper/TinyWhisperModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace {

using namespace brevio;

using bench::peakResidentMegabytes;
using bench::residentMegabytes;
using bench::restartPeakCounter;
using bench::speechLikeAudio;

QString realShapeCheckpoint() {
  if (const QString published = qEnvironmentVariable("BREVIO_REAL_PARAKEET"); !published.isEmpty()) return published;
  const QString path = QDir::temp().filePath(QStringLiteral("brevio-bench-parakeet-real-shape-tokens.nemo"));
  if (QFileInfo(path).size() > 2'000'000'000) return path;
  const QString partial = path + QStringLiteral(".part");
  QProcess writer;
  writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  writer.start(QStringLiteral(BREVIO_REFERENCE_PYTHON),
               {QStringLiteral(BREVIO_PARAKEET_TINY_MODEL), QStringLiteral("write"), partial, QStringLiteral("--shape"),
                QStringLiteral("real")});
  writer.waitForFinished(-1);
  if (writer.exitCode() != 0) qFatal("could not write the real-shape checkpoint");
  QFile::remove(path);
  QFile::rename(partial, path);
  return path;
}

// The matrix path the benchmarks run on: the app's own, the fp32 one the
// app takes without bf16 units with BREVIO_BENCH_MATRIX_PATH=fp32, or fp32
// on oneDNN with BREVIO_BENCH_MATRIX_PATH=onednn, to compare them.
engine::MatrixPath benchPath() {
  if (qEnvironmentVariable("BREVIO_BENCH_MATRIX_PATH") == u"onednn") return engine::MatrixPath::oneDnnFp32;
  if (qEnvironmentVariable("BREVIO_BENCH_MATRIX_PATH") == u"fp32") return engine::matrixPathFor(engine::MatrixPrecision::fp32);
  return engine::matrixPathFor(engine::MatrixPrecision::automatic);
}

std::shared_ptr<const parakeet::ParakeetModel>& loadedParakeet() {
  static std::shared_ptr<const parakeet::ParakeetModel> model;
  return model;
}

const parakeet::ParakeetModel& parakeetModel() {
  std::shared_ptr<const parakeet::ParakeetModel>& model = loadedParakeet();
  if (!model) {
    const QString path = realShapeCheckpoint();
    restartPeakCounter();
    engine::applyInferenceThreads(QThread::idealThreadCount());
    model = parakeet::ParakeetModel::load(path, benchPath());
  }
  return *model;
}

void label(benchmark::State& state) { state.SetLabel(engine::matrixPathName(parakeetModel().matrixPath()).toStdString()); }

// Loading the checkpoint: mapping it, reading the config and copying every
// weight once into the engine's own layout; the peak is the load's own.
void BM_ParakeetLoad(benchmark::State& state) {
  realShapeCheckpoint();
  for (auto _ : state) {
    loadedParakeet().reset();
    parakeetModel();
  }
  state.counters["peak_rss_mb"] = peakResidentMegabytes();
  state.counters["resident_mb"] = residentMegabytes();
  label(state);
}
BENCHMARK(BM_ParakeetLoad)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ParakeetFrontEnd60s(benchmark::State& state) {
  const auto& model = parakeetModel();
  const std::vector<float> audio = speechLikeAudio(60);
  for (auto _ : state) benchmark::DoNotOptimize(model.features(audio.data(), audio.size()));
  label(state);
}
BENCHMARK(BM_ParakeetFrontEnd60s)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParakeetEncoder(benchmark::State& state) {
  const auto& model = parakeetModel();
  const std::vector<float> audio = speechLikeAudio(static_cast<double>(state.range(0)));
  const parakeet::MelFeatures mel = model.features(audio.data(), audio.size());
  for (auto _ : state) benchmark::DoNotOptimize(model.encode(mel));
  state.counters["realtime_factor"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
  label(state);
}
BENCHMARK(BM_ParakeetEncoder)->Arg(5)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The encoder's ×8 subsampling alone, on a minute: the largest arrays of
// the encoder pass through it.
void BM_ParakeetSubsampling60s(benchmark::State& state) {
  const auto& model = parakeetModel();
  const std::vector<float> audio = speechLikeAudio(60);
  const parakeet::MelFeatures mel = model.features(audio.data(), audio.size());
  for (auto _ : state) benchmark::DoNotOptimize(model.encoder().subsampling().forward(mel));
  label(state);
}
BENCHMARK(BM_ParakeetSubsampling60s)->Unit(benchmark::kMillisecond)->UseRealTime();

// One token's step of the decoding: the prediction network after a token,
// its projection, and the joint's logits at one frame.
void BM_ParakeetPredictionJointStep(benchmark::State& state) {
  const auto& model = parakeetModel();
  const auto& config = model.config();
  const std::vector<float> frame(static_cast<size_t>(config.modelWidth), 0.1f);
  const std::vector<float> projected = model.joint().projectEncoded(frame.data(), 1);
  parakeet::ParakeetPredictor::State prediction = model.predictor().start();
  std::vector<float> logits(static_cast<size_t>(config.jointOutputs()));
  int token = 0;
  for (auto _ : state) {
    prediction = model.predictor().next(prediction, token);
    const std::vector<float> predicted = model.joint().projectPrediction(prediction.output);
    model.joint().logits(projected.data(), 1, predicted.data(), logits.data());
    token = (token + 37) % config.vocabularySize;
    benchmark::DoNotOptimize(logits.data());
  }
  label(state);
}
BENCHMARK(BM_ParakeetPredictionJointStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void transcribeTimed(benchmark::State& state, double seconds) {
  const auto& model = parakeetModel();
  const std::vector<float> audio = speechLikeAudio(seconds);
  double elapsed = 0;
  size_t tokens = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    tokens += model.transcribe(audio.data(), audio.size()).size();
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["realtime_factor"] = seconds * static_cast<double>(state.iterations()) / elapsed;
  state.counters["tokens_per_pass"] = static_cast<double>(tokens) / static_cast<double>(state.iterations());
  state.counters["peak_rss_mb"] = peakResidentMegabytes();
  state.counters["resident_mb"] = residentMegabytes();
  label(state);
}

void BM_ParakeetFinalPass60s(benchmark::State& state) { transcribeTimed(state, 60); }
BENCHMARK(BM_ParakeetFinalPass60s)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Key-up → text: the whole take is decoded once the key comes up.
void BM_ParakeetKeyUpToText5s(benchmark::State& state) { transcribeTimed(state, 5); }
BENCHMARK(BM_ParakeetKeyUpToText5s)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Whisper large-v3-turbo's final pass on the same 60 s, as its own
// benchmark runs it (16-bit weights as published, about 100 tokens a window).
void BM_WhisperLargeTurboFinalPass60s(benchmark::State& state) {
  static QTemporaryDir folder;
  static std::shared_ptr<whisper::WhisperBundle> bundle = [] {
    loadedParakeet().reset();  // so that the peak is Whisper's own
    const pid_t child = fork();
    if (child == 0) {
      test::writeTinyWhisperModel(folder.path(), test::publishedLargeTurboShape());
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    restartPeakCounter();
    return whisper::loadCheckpoint(folder.path(), {}, engine::matrixPathFor(engine::MatrixPrecision::automatic));
  }();
  const std::vector<float> audio = speechLikeAudio(60);
  DecodingOptions options;
  options.language = QStringLiteral("en");
  options.wordTimestamps = true;
  options.sampleLength = 100;
  options.withoutTimestamps = true;
  options.temperatureFallbackCount = 0;
  options.compressionRatioThreshold.reset();
  options.logProbThreshold.reset();
  options.noSpeechThreshold.reset();
  double elapsed = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(whisper::transcribeSamples(*bundle, audio, options));
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["realtime_factor"] = 60.0 * static_cast<double>(state.iterations()) / elapsed;
  state.counters["peak_rss_mb"] = peakResidentMegabytes();
}
BENCHMARK(BM_WhisperLargeTurboFinalPass60s)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
