// What a quiet minute of a meeting costs its live text: a minute of a quiet
// room fed to a live streamer as the capture brings it, on a virtual clock,
// with voice-activity detection on (as the live loop runs it) and off. The
// figures are the process's processor time per second of audio, and the
// model's own work: Whisper's encoder passes, or the seconds the
// pocketsphinx decoder searched. Without the check Whisper's live pass
// still encodes no window its walk hears no voice in, but measures the
// whole window's voice each second to know it.
//
// Needs BREVIO_REAL_WHISPER_BASE (./scripts/test exports it), sox and the
// pocketsphinx-en-us package.
#include "platform/core/Clock.h"
#include "platform/speech/PocketsphinxStreamer.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/whisper/RecordedSpeech.h"
#include "speech/whisper/WhisperModelFiles.h"
#include "support/ArrivingCapture.h"
#include "support/PumpUntil.h"

#include <QThread>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

using namespace brevio;
using namespace std::chrono_literals;

constexpr int kSampleRate = 16000;
constexpr int kQuietSeconds = 60;

double processSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

const QVector<float>& quietRoom() {
  static const QVector<float> room = [] {
    const std::vector<float> noise = test::pinkNoise(kQuietSeconds, 0.003);
    return QVector<float>(noise.begin(), noise.end());
  }();
  return room;
}

// Feeds the room to `streamer` a `step` at a time, each step's tick over
// before the next arrives; the processor time it took, or none when the
// streamer stalled.
std::optional<double> feedTheRoom(StreamingTranscriber& streamer, test::ArrivingCapture& mix, VirtualClock& clock,
                                  Milliseconds step) {
  auto running = streamer.startStreamTranscription();
  if (!test::pumpUntil([&] { return clock.hasTimerDueIn(step); }, 300000)) return std::nullopt;
  const qsizetype stepSamples = qsizetype(step.count()) * kSampleRate / 1000;
  const double start = processSeconds();
  for (qsizetype at = 0; at + stepSamples <= quietRoom().size(); at += stepSamples) {
    mix.append(quietRoom().mid(at, stepSamples));
    clock.advance(step);
    if (!test::pumpUntil([&] { return clock.hasTimerDueIn(step); }, 300000)) return std::nullopt;
  }
  const double spent = processSeconds() - start;
  streamer.stop();
  clock.advance(step);
  QCoro::waitFor(std::move(running));
  return spent;
}

void BM_QuietMinuteOnWhisperBase(benchmark::State& state) {
  const QString hub = qEnvironmentVariable("BREVIO_REAL_WHISPER_BASE");
  if (hub.isEmpty()) return state.SkipWithError("BREVIO_REAL_WHISPER_BASE is not set: run ./scripts/test once");
  if (quietRoom().size() != kQuietSeconds * kSampleRate) return state.SkipWithError("sox is missing");
  engine::applyInferenceThreads(QThread::idealThreadCount());
  const std::shared_ptr<whisper::WhisperBundle> bundle = whisper::loadCheckpoint(hub);
  bundle->lastEncoding = std::make_shared<whisper::EncodedWindowMemo>();
  const PipelineHandle pipeline = whisper::makeWhisperPipeline(QStringLiteral("openai_whisper-base"), bundle);
  DecodingOptions options;
  options.language = QStringLiteral("en");
  StreamingParameters parameters;
  parameters.useVoiceActivityDetection = state.range(0) != 0;
  double spent = 0;
  const std::size_t encodedBefore = bundle->lastEncoding->encodings();
  for (auto _ : state) {
    ScopedVirtualClock clock;
    auto mix = std::make_shared<test::ArrivingCapture>();
    auto streamer = pipeline->makeStreamingTranscriber(mix, options, parameters, {});
    const std::optional<double> seconds = feedTheRoom(*streamer, *mix, clock.clock, 1000ms);
    if (!seconds) return state.SkipWithError("the live streamer stalled");
    spent += *seconds;
  }
  state.counters["cpu_ms_per_audio_s"] = 1000 * spent / double(state.iterations() * kQuietSeconds);
  state.counters["encoder_passes"] =
      double(bundle->lastEncoding->encodings() - encodedBefore) / double(state.iterations());
}
BENCHMARK(BM_QuietMinuteOnWhisperBase)->ArgName("voice_checked")->Arg(1)->Arg(0)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

void BM_QuietMinuteOnPocketsphinx(benchmark::State& state) {
  const PocketsphinxModel model = pocketsphinxModelLocation();
  if (!model.isPresent()) return state.SkipWithError("install pocketsphinx-en-us");
  if (quietRoom().size() != kQuietSeconds * kSampleRate) return state.SkipWithError("sox is missing");
  auto pool = std::make_shared<pocketsphinx::DecoderPool>(model);
  pocketsphinx::Decoder* decoder = nullptr;
  {
    std::unique_ptr<pocketsphinx::Decoder> loaded = pool->take();
    if (!loaded->isValid()) return state.SkipWithError("the pocketsphinx model does not load");
    decoder = loaded.get();
    pool->giveBack(std::move(loaded));
  }
  StreamingParameters parameters;
  parameters.useVoiceActivityDetection = state.range(0) != 0;
  parameters.startSample = 0;
  double spent = 0;
  const qint64 searchedBefore = decoder->samplesSearched();
  for (auto _ : state) {
    ScopedVirtualClock clock;
    auto mix = std::make_shared<test::ArrivingCapture>();
    auto streamer = pocketsphinx::makeLiveStreamer(pool, mix, parameters, {});
    const std::optional<double> seconds = feedTheRoom(*streamer, *mix, clock.clock, 500ms);
    if (!seconds) return state.SkipWithError("the live streamer stalled");
    spent += *seconds;
  }
  state.counters["cpu_ms_per_audio_s"] = 1000 * spent / double(state.iterations() * kQuietSeconds);
  state.counters["searched_s"] =
      double(decoder->samplesSearched() - searchedBefore) / kSampleRate / double(state.iterations());
}
BENCHMARK(BM_QuietMinuteOnPocketsphinx)->ArgName("voice_checked")->Arg(1)->Arg(0)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
