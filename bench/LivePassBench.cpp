// What one live pass costs on Whisper base's published weights, with word
// times (the live lines tell each word's speaker by them) and without: the
// passes a live window makes over the first 30 s of a meeting as it grows,
// a pass every two seconds, each over all the audio since the window began.
//
// Needs BREVIO_REAL_WHISPER_BASE (./scripts/test exports it), espeak-ng,
// ffmpeg and Debian's asterisk-core-sounds-en(-g722).
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "speech/whisper/LongMeeting.h"

#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

namespace {

using namespace brevio;

constexpr int kSampleRate = 16000;
constexpr int kPassEverySeconds = 2;
constexpr int kWindowSeconds = 30;

const whisper::WhisperBundle* realBase() {
  static std::shared_ptr<whisper::WhisperBundle> bundle = [] {
    const QString hub = qEnvironmentVariable("BREVIO_REAL_WHISPER_BASE");
    if (hub.isEmpty()) return std::shared_ptr<whisper::WhisperBundle>();
    engine::applyInferenceThreads(QThread::idealThreadCount());
    return whisper::loadCheckpoint(hub);
  }();
  return bundle.get();
}

const std::optional<test::LongMeeting>& meeting() {
  static const std::optional<test::LongMeeting> spoken = test::longMeeting();
  return spoken;
}

// The options of a live pass: the language pinned, no temperature fallback.
DecodingOptions livePassOptions(bool wordTimes) {
  DecodingOptions options;
  options.language = QStringLiteral("en");
  options.usePrefillPrompt = true;
  options.temperatureFallbackCount = 0;
  options.wordTimestamps = wordTimes;
  return options;
}

void BM_LivePassesOverAGrowingWindow(benchmark::State& state) {
  const whisper::WhisperBundle* bundle = realBase();
  if (!bundle) return state.SkipWithError("BREVIO_REAL_WHISPER_BASE is not set: run ./scripts/test once");
  if (!meeting()) return state.SkipWithError("the meeting could not be made (espeak-ng, ffmpeg, the prompts)");
  const QVector<float>& samples = meeting()->samples;
  const DecodingOptions options = livePassOptions(state.range(0) != 0);
  double seconds = 0;
  int passes = 0;
  size_t windows = 0;
  for (auto _ : state) {
    for (int end = kPassEverySeconds; end <= kWindowSeconds; end += kPassEverySeconds) {
      const std::vector<float> chunk(samples.begin(), samples.begin() + end * kSampleRate);
      std::vector<whisper::WindowTrace> trace;
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(whisper::transcribeSamples(*bundle, chunk, options, nullptr, &trace));
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      windows += trace.size();
      ++passes;
    }
  }
  state.counters["ms_per_pass"] = 1000 * seconds / passes;
  state.counters["windows_per_pass"] = static_cast<double>(windows) / passes;
}
BENCHMARK(BM_LivePassesOverAGrowingWindow)
    ->ArgName("words")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
