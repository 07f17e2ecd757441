// Dictation's two waits: key-up to final text for a 5 s take (our Whisper
// engine at the base model's and at large-v3-turbo's dimensions with random
// weights, the take handed over at key-up or spoken in real time while the
// key is held, so a preview decode is in flight at key-up; and the
// pocketsphinx stand-in with the take spoken while the key is held), and
// key-down to the first captured sample with the warm engine pool against a
// cold start, on a sound server of its own. And dictation's accuracy on
// Whisper base's published weights: the share of words read wrong over short
// takes (2 to 8 s, so most of their one 30 s window is padding) of espeak-ng
// voices at two rates and recorded human prompts, beside key-up to text.
// And key-up to text on Parakeet's published weights (BREVIO_REAL_PARAKEET,
// scripts/real-parakeet-weights), alone or through the router with the base
// language reader as the app has it, and on Whisper base's published
// weights: an espeak-ng take spoken while the key is held, so the preview
// decodes while it is, the key let go 0.3 s, 0.1 s or at once after the
// last word, one sentence or two parted by a quiet; each take's text is
// checked against what was said.
#include "dictation/audio/DictationEnginePool.h"
#include "dictation/audio/DictationMicTap.h"
#include "dictation/engines/DictationLanguageSettings.h"
#include "dictation/engines/DictationModelVerdict.h"
#include "dictation/engines/DictationRouter.h"
#include "dictation/engines/ParakeetDictationRecognizer.h"
#include "dictation/engines/WhisperDictationEngine.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/parakeet/NativeParakeetBackend.h"
#include "speech/parakeet/ParakeetRecognizer.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/whisper/RecordedSpeech.h"
#include "platform/whisper/TinyWhisperModel.h"
#include "speech/whisper/SpokenAudio.h"
#include "speech/whisper/WhisperModelFiles.h"
#include "WordErrorTally.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>

namespace {

using namespace brevio;
using Clock = std::chrono::steady_clock;

// The benchmark's thread sleeps in the event loop between events, as the
// app's does: a loop that polls would hold a core the engine's threads
// need, which on a busy machine slows what is measured.
template <typename Condition>
bool pumpUntil(Condition condition, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  // Wakes the loop for a condition another thread sets without an event.
  QTimer look;
  look.start(5);
  while (!condition() && timer.elapsed() < milliseconds)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  return condition();
}

// Runs the event loop, asleep between events, until `due`.
void pumpUntil(Clock::time_point due) {
  QTimer wake;
  wake.setSingleShot(true);
  wake.setTimerType(Qt::PreciseTimer);
  for (auto left = due - Clock::now(); left > Clock::duration::zero(); left = due - Clock::now()) {
    wake.start(int(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

template <typename T>
std::optional<T> run(QCoro::Task<T> task, int milliseconds = 600000) {
  std::optional<T> value;
  bool done = false;
  auto body = [](QCoro::Task<T> inner, std::optional<T>& out, bool& finished) -> QCoro::Task<void> {
    try {
      out = co_await std::move(inner);
    } catch (...) {
    }
    finished = true;
  }(std::move(task), value, done);
  pumpUntil([&] { return done; }, milliseconds);
  return value;
}

void run(QCoro::Task<void> task, int milliseconds = 600000) {
  bool done = false;
  auto body = [](QCoro::Task<void> inner, bool& finished) -> QCoro::Task<void> {
    try {
      co_await std::move(inner);
    } catch (...) {
    }
    finished = true;
  }(std::move(task), done);
  pumpUntil([&] { return done; }, milliseconds);
}

// Random weights never stop on their own: every window would run to the
// 224-token limit and through every temperature fallback. A 5 s take holds
// about 15 words; the recognizer is asked for that many tokens, with the
// engine's other options as they are.
class SpokenTokenBudget final : public RecognizerBackend {
 public:
  class Pipe final : public RecognizerPipeline {
   public:
    explicit Pipe(PipelineHandle inner) : m_inner(std::move(inner)) {}
    QString variant() const override { return m_inner->variant(); }
    const RecognizerTokenizer* tokenizer() const override { return m_inner->tokenizer(); }
    QCoro::Task<QVector<TranscriptionResult>> transcribe(QVector<float> samples, DecodingOptions options) override {
      options.sampleLength = 20;
      options.temperatureFallbackCount = 0;
      options.compressionRatioThreshold.reset();
      options.logProbThreshold.reset();
      options.firstTokenLogProbThreshold.reset();
      options.noSpeechThreshold.reset();
      QVector<TranscriptionResult> results = co_await m_inner->transcribe(std::move(samples), options);
      // Random weights repeat one token, which the degenerate check drops and
      // which would then cost a second pass that real speech rarely needs:
      // the decoded segments read as words instead.
      for (TranscriptionResult& result : results) {
        for (RecognizedSegment& segment : result.segments) segment.text = QStringLiteral(" please call me tomorrow");
      }
      co_return results;
    }
    QCoro::Task<LanguageDetection> detectLanguage(QVector<float> samples) override {
      co_return co_await m_inner->detectLanguage(std::move(samples));
    }
    double progressFraction() const override { return m_inner->progressFraction(); }
    std::unique_ptr<StreamingTranscriber> makeStreamingTranscriber(std::shared_ptr<RecognizerAudioSource> source,
                                                                   DecodingOptions options, StreamingParameters parameters,
                                                                   StreamingStateCallback onState) override {
      return m_inner->makeStreamingTranscriber(std::move(source), std::move(options), parameters, std::move(onState));
    }

   private:
    PipelineHandle m_inner;
  };

  explicit SpokenTokenBudget(RecognizerBackend& inner) : m_inner(inner) {}
  QCoro::Task<PipelineHandle> buildPipeline(PipelineConfig config) override {
    PipelineHandle inner = co_await m_inner.buildPipeline(std::move(config));
    co_return std::make_shared<Pipe>(std::move(inner));
  }

 private:
  RecognizerBackend& m_inner;
};

struct FakeMic final : DictationMicHandle {
  void stop() override {}
};

std::shared_ptr<WhisperDictationEngine> makeEngine(std::shared_ptr<DictationRecognizer> recognizer = nullptr) {
  WhisperDictationEngine::Options options;
  options.recognizer = std::move(recognizer);
  options.micStart = [](DictationMicTap::Config) -> QCoro::Task<std::shared_ptr<DictationMicHandle>> {
    co_return std::make_shared<FakeMic>();
  };
  options.microphoneAllowed = []() -> QCoro::Task<bool> { co_return true; };
  return std::make_shared<WhisperDictationEngine>(options);
}

QVector<float> speechLike(double seconds) {
  QVector<float> samples(static_cast<qsizetype>(seconds * 16000));
  uint32_t state = 1;
  for (qsizetype i = 0; i < samples.size(); ++i) {
    const double t = double(i) / 16000;
    state = state * 1664525u + 1013904223u;
    const double noise = (double(state >> 8) / 16777216.0 - 0.5) * 0.05;
    samples[i] = float(0.3 * std::sin(2 * M_PI * (180 + 40 * std::sin(3 * t)) * t) * (0.5 + 0.5 * std::sin(2 * M_PI * 4 * t)) +
                       noise);
  }
  return samples;
}

// The take as the microphone tap delivers it while the key is held: 20 ms
// blocks (the record stream's fragment) at the pace they are spoken, with
// the event loop running in between as it does in the app.
void holdKey(WhisperDictationEngine& engine, const QVector<float>& samples) {
  constexpr qsizetype kBlock = 16000 / 50;
  const auto start = Clock::now();
  for (qsizetype at = 0; at < samples.size(); at += kBlock) {
    const auto due = start + std::chrono::microseconds(at * 1000000 / 16000);
    pumpUntil(due);
    engine.retainSamples(samples.mid(at, kBlock), engine.sessionGeneration());
  }
}

// Key-up to text for one take of `samples` on a primed engine; `spoken`:
// the take arrives while the key is held, else all of it at key-up.
// With `words`, each take's text is also held against the engine's text of
// the take handed over whole at the key-up (`unlike_whole`).
void keyUpToText(benchmark::State& state, const QVector<float>& samples, bool spoken = false,
                        std::shared_ptr<DictationRecognizer> recognizer = nullptr, const QString& words = {}) {
  auto engine = makeEngine(std::move(recognizer));
  run(engine->prepare());
  if (!engine->ready()) {
    state.SkipWithError("the dictation model did not load");
    return;
  }
  std::vector<double> seconds;
  QStringList texts;
  QVector<float> take = samples;
  bench::WordErrorTally tally;
  for (auto _ : state) {
    state.PauseTiming();
    // No two spoken takes are the same audio: nothing may be answered from
    // the take before.
    take[0] = samples[0] + 1e-4f * float(seconds.size() + 1);
    run(engine->startSession([](const DictationUpdate&) {}));
    if (spoken) {
      holdKey(*engine, take);
    } else {
      engine->retainSamples(take, engine->sessionGeneration());
    }
    state.ResumeTiming();
    const auto start = Clock::now();
    const auto text = run(engine->finishSession());
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    benchmark::DoNotOptimize(text);
    texts << text.value_or(QString());
    if (!words.isEmpty()) {
      tally.add(QStringLiteral("espeak"), words, text.value_or(QString()));
      std::fprintf(stderr, "take %zu: %s\n", seconds.size() - 1, qPrintable(text.value_or(QString())));
    }
  }
  if (!words.isEmpty()) {
    tally.report(state);
    // The same take handed over whole at the key-up, untimed: each held
    // take's text against the one decode of all of it.
    run(engine->startSession([](const DictationUpdate&) {}));
    take[0] = samples[0] + 1e-4f * float(seconds.size() + 1);
    engine->retainSamples(take, engine->sessionGeneration());
    const QString whole = run(engine->finishSession()).value_or(QString());
    std::fprintf(stderr, "whole take: %s\n", qPrintable(whole));
    state.counters["unlike_whole"] = double(texts.size() - texts.count(whole));
  }
  for (size_t i = 0; i < seconds.size(); ++i) std::fprintf(stderr, "take %zu: %.4f s\n", i, seconds[i]);
  std::sort(seconds.begin(), seconds.end());
  state.counters["median_s"] = seconds[seconds.size() / 2];
  state.counters["min_s"] = seconds.front();
  state.counters["max_s"] = seconds.back();
}

// The data folder of this run, with nothing installed.
void freshDataFolder() {
  static QTemporaryDir home;
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
  QDir(whisperModelsFolder()).removeRecursively();
  // Decided up front: no background rebuild of the pipeline during the timing.
  for (const char* variant : {kWhisperBase, kWhisperLarge})
    ModelLoadCoordinator::shared().recordPipeline(QString::fromLatin1(variant), PipeCompute::ane, std::nullopt);
}

// Arguments: the language (0: detected, 1: set to English) and the key
// (0: the take handed over at key-up, 1: spoken while the key is held).
void keyUpToTextWhisper(benchmark::State& state, const QString& variant, const test::TinyWhisperShape& shape) {
  freshDataFolder();
  const bool languageSet = state.range(0) == 1;
  const bool held = state.range(1) == 1;
  test::writeTinyWhisperModel(whisperModelFolder(variant), shape);
  engine::applyInferenceThreads(QThread::idealThreadCount());
  SpokenTokenBudget budget(speechRecognizer());
  overrideSpeechRecognizer(&budget);
  if (languageSet) {
    UserDefaults::standard().set(QLatin1String(kDictationLocaleKey), QStringLiteral("en"));
  } else {
    UserDefaults::standard().remove(QLatin1String(kDictationLocaleKey));
  }
  keyUpToText(state, speechLike(5), held);
  overrideSpeechRecognizer(nullptr);
  UserDefaults::standard().remove(QLatin1String(kDictationLocaleKey));
  if (const std::optional<DictationModelVerdict> verdict = storedDictationModelVerdict())
    state.counters["warmup_measure_s"] = verdict->fiveSecondTake;
  QDir(whisperModelFolder(variant)).removeRecursively();
}

void BM_KeyUpToFinalTextWhisperBase(benchmark::State& state) {
  keyUpToTextWhisper(state, QString::fromLatin1(kWhisperBase), test::publishedBaseShape());
}
BENCHMARK(BM_KeyUpToFinalTextWhisperBase)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_KeyUpToFinalTextWhisperLargeTurbo(benchmark::State& state) {
  keyUpToTextWhisper(state, QString::fromLatin1(kWhisperLarge), test::publishedLargeTurboShape());
}
BENCHMARK(BM_KeyUpToFinalTextWhisperLargeTurbo)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_KeyUpToFinalTextStandIn(benchmark::State& state) {
  freshDataFolder();
  if (!pocketsphinxModelLocation().isPresent()) {
    state.SkipWithError("the pocketsphinx-en-us model is not installed");
    return;
  }
  // The system's pocketsphinx model laid out as the base variant's stand-in
  // copy, as a machine without any Whisper model has it.
  const QDir folder(whisperModelFolder(QString::fromLatin1(kWhisperBase)));
  QDir().mkpath(folder.path());
  for (const char* name : {"en-us", "en-us.lm.bin", "cmudict-en-us.dict"})
    QFile::link(QDir(pocketsphinxModelFolder()).filePath(QLatin1String(name)), folder.filePath(QLatin1String(name)));
  auto spoken = test::speak(QStringLiteral("please call me tomorrow morning about the meeting"), 150);
  if (!spoken) {
    state.SkipWithError("espeak-ng produced no audio");
    return;
  }
  // 0: a 5 s take, the last word about two seconds before key-up; 1: the key
  // let go 0.3 s after the last word, before the stretch is known to be
  // over, so the final pass decodes it at key-up.
  QVector<float> take = *spoken;
  take.resize(state.range(0) == 0 ? 5 * 16000 : take.size() + 16000 * 3 / 10, 0.0f);
  keyUpToText(state, take, true);
}
BENCHMARK(BM_KeyUpToFinalTextStandIn)->Arg(0)->Arg(1)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

const QString kHeldTakeWords = QStringLiteral("please call me tomorrow morning about the meeting");
const QString kSecondSentence = QStringLiteral("send the report to the whole team by friday");

// What a held take says: the sentence, or (`parted`) the sentence, a quiet
// and a second one.
QString heldTakeWords(bool parted) { return parted ? kHeldTakeWords + u' ' + kSecondSentence : kHeldTakeWords; }

// The samples up to the last one loud enough to be the voice's.
QVector<float> withoutTrailingQuiet(QVector<float> samples) {
  qsizetype end = samples.size();
  while (end > 0 && std::abs(samples[end - 1]) < 0.01f) --end;
  samples.resize(end);
  return samples;
}

// A second of lead-in, then the sentence (and after a quiet of
// `quietMilliseconds`, when not 0, the second), then the key let go `tail`
// milliseconds after espeak-ng's audio, which itself ends in a little
// quiet; at 0, with the last word, that quiet cut off: the user still
// speaking; below 0, that far into the last word.
std::optional<QVector<float>> heldTake(int tailMilliseconds, int quietMilliseconds = 0) {
  const auto spoken = test::speak(kHeldTakeWords, 150);
  if (!spoken) return std::nullopt;
  QVector<float> take = QVector<float>(16000, 0.0f) + *spoken;
  if (quietMilliseconds > 0) {
    const auto second = test::speak(kSecondSentence, 150);
    if (!second) return std::nullopt;
    take += QVector<float>(quietMilliseconds * 16, 0.0f) + *second;
  }
  if (tailMilliseconds <= 0) {
    take = withoutTrailingQuiet(take);
    take.resize(take.size() + tailMilliseconds * 16);
    return take;
  }
  return take + QVector<float>(tailMilliseconds * 16, 0.0f);
}

// Arguments: 0, Parakeet alone; 1, through the router, which reads the
// take's language on base as the app does (BREVIO_REAL_WHISPER_BASE); the
// milliseconds from the last word to the key-up (below 0: the key let go
// that far into the last word); and the quiet between the take's two
// sentences in milliseconds, 0 for a take of one.
void BM_KeyUpToFinalTextParakeet(benchmark::State& state) {
  freshDataFolder();
  const bool routed = state.range(0) == 1;
  const QString folder = qEnvironmentVariable("BREVIO_REAL_PARAKEET");
  if (folder.isEmpty()) {
    state.SkipWithError("BREVIO_REAL_PARAKEET names no published weights (scripts/real-parakeet-weights)");
    return;
  }
  if (routed && !bench::installRealWhisperBase()) {
    state.SkipWithError("BREVIO_REAL_WHISPER_BASE is not set: run ./scripts/test once, which fetches the weights");
    return;
  }
  const bool parted = state.range(2) > 0;
  const auto take = heldTake(int(state.range(1)), int(state.range(2)));
  if (!take) {
    state.SkipWithError("espeak-ng produced no audio");
    return;
  }
  static parakeet::NativeParakeetBackend backend;
  setParakeetBackend(&backend);
  engine::applyInferenceThreads(QThread::idealThreadCount());
  ParakeetRecognizer parakeet(
      [folder](bool) { return ParakeetRecognizer::loadAndPrime(folder, QStringLiteral("the published weights")); },
      [] { return true; });
  std::shared_ptr<DictationRecognizer> recognizer = std::make_shared<ParakeetDictationRecognizer>(parakeet);
  if (routed) {
    DictationRouter::Options options;
    options.parakeet = recognizer;
    // No large model: a take the policy gave Whisper would be parked, and fail the words.
    options.whisperComplete = [] { return false; };
    recognizer = std::make_shared<DictationRouter>(std::move(options));
  }
  keyUpToText(state, *take, true, recognizer, heldTakeWords(parted));
  state.counters["take_s"] = double(take->size()) / 16000;
}
BENCHMARK(BM_KeyUpToFinalTextParakeet)
    ->Args({0, 300, 0})
    ->Args({1, 300, 0})
    ->Args({1, 100, 0})
    ->Args({1, 0, 0})
    ->Args({1, -200, 0})
    ->Args({1, 0, 1200})
    ->Args({1, 300, 1200})
    ->Args({1, 0, 500})
    ->Args({1, 100, 500})
    ->Args({1, -200, 500})
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same takes on Whisper base's published weights (BREVIO_REAL_WHISPER_BASE),
// the language read from the take; the arguments: the milliseconds from the
// last word to the key-up (below 0: into the last word), and the quiet
// between the take's two sentences (0: a take of one).
void BM_KeyUpToFinalTextBase(benchmark::State& state) {
  freshDataFolder();
  if (!bench::installRealWhisperBase()) {
    state.SkipWithError("BREVIO_REAL_WHISPER_BASE is not set: run ./scripts/test once, which fetches the weights");
    return;
  }
  const bool parted = state.range(1) > 0;
  const auto take = heldTake(int(state.range(0)), int(state.range(1)));
  if (!take) {
    state.SkipWithError("espeak-ng produced no audio");
    return;
  }
  engine::applyInferenceThreads(QThread::idealThreadCount());
  UserDefaults::standard().remove(QLatin1String(kDictationLocaleKey));
  keyUpToText(state, *take, true, nullptr, heldTakeWords(parted));
  state.counters["take_s"] = double(take->size()) / 16000;
  QDir(whisperModelFolder(QString::fromLatin1(kWhisperBase))).removeRecursively();
}
BENCHMARK(BM_KeyUpToFinalTextBase)
    ->Args({300, 0})
    ->Args({100, 0})
    ->Args({0, 0})
    ->Args({-200, 0})
    ->Args({0, 1200})
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Short dictation takes: sentences one would dictate (the first the
// end-to-end take's) in four espeak-ng voices at two rates, and recorded
// human prompts of 2 to 5 s; 64 utterances, each at every lead-in below.
const char* kTakeSentences[] = {
    "hello world, this is a test of dictation.",
    "please call me tomorrow morning about the meeting",
    "send the report to the whole team by friday",
    "remind me to buy milk on the way home",
    "the quarterly numbers look better than we expected",
};
const char* kTakeVoices[] = {"en-us", "en-us+f2", "en-gb", "en-us+m3"};
const int kTakeRates[] = {150, 175};
const char* kTakePrompts[] = {"tt-somethingwrong",    "cannot-complete-as-dialed", "demo-echodone",  "dir-nomatch",
                              "tt-monkeysintro",      "vm-nobodyavail",            "conf-waitforleader",
                              "vm-savefolder",        "tt-weasels",                "vm-nonumber",    "vm-msgforwarded",
                              "vm-sorry",             "conf-onlyperson",           "feature-not-avail-line",
                              "vm-whichbox",          "agent-pass",                "pm-invalid-option",
                              "confbridge-lock-no-join", "vm-invalidpassword",     "privacy-prompt",
                              "vm-newpassword",       "vm-mailboxfull",            "vm-mismatch",    "vm-tmpexists"};

struct Take {
  QString group;  // "espeak" or "human"
  QVector<float> samples;
  QString words;  // what was said
};

// Speech as the held key frames it: 0.3 s after the last word, as the
// end-to-end take is spoken, and one of several lead-ins before the first,
// since where speech starts in the window moves a take's errors by more
// than the engine's choices being weighed here.
const int kLeadInMilliseconds[] = {200, 400, 700, 1000, 1500};

QVector<float> heldKeyTake(const QVector<float>& speech, int leadInMilliseconds) {
  return QVector<float>(leadInMilliseconds * 16, 0.0f) + speech + QVector<float>(4800, 0.0f);
}

std::optional<QVector<Take>> shortTakeSet() {
  QVector<Take> set;
  for (const char* sentence : kTakeSentences)
    for (const char* voice : kTakeVoices)
      for (const int rate : kTakeRates) {
        const auto spoken = test::speak(QString::fromLatin1(sentence), rate, QString::fromLatin1(voice));
        if (!spoken) return std::nullopt;
        for (const int lead : kLeadInMilliseconds)
          set.push_back({QStringLiteral("espeak"), heldKeyTake(*spoken, lead), QString::fromLatin1(sentence)});
      }
  for (const char* name : kTakePrompts) {
    const std::vector<float> samples = test::recordedPrompt(QString::fromLatin1(name));
    const QString words = test::promptWords(QString::fromLatin1(name));
    if (samples.empty() || words.isEmpty()) return std::nullopt;
    for (const int lead : kLeadInMilliseconds)
      set.push_back({QStringLiteral("human"), heldKeyTake({samples.begin(), samples.end()}, lead), words});
  }
  return set;
}

// Every take of the set through the engine's decode at key-up, the language
// read from the take as on a first take with no language chosen.
void BM_DictationAccuracyWhisperBase(benchmark::State& state) {
  freshDataFolder();
  if (!bench::installRealWhisperBase()) {
    state.SkipWithError("BREVIO_REAL_WHISPER_BASE is not set: run ./scripts/test once, which fetches the weights");
    return;
  }
  const auto set = shortTakeSet();
  if (!set) {
    state.SkipWithError("espeak-ng, ffmpeg or asterisk-core-sounds-en(-g722) is missing");
    return;
  }
  engine::applyInferenceThreads(QThread::idealThreadCount());
  UserDefaults::standard().remove(QLatin1String(kDictationLocaleKey));
  auto engine = makeEngine();
  run(engine->prepare());
  if (!engine->ready()) {
    state.SkipWithError("the dictation model did not load");
    return;
  }
  bench::WordErrorTally tally;
  std::vector<double> seconds;
  double audioSeconds = 0;
  for (auto _ : state) {
    tally = {};
    for (const Take& take : *set) {
      run(engine->startSession([](const DictationUpdate&) {}));
      engine->retainSamples(take.samples, engine->sessionGeneration());
      const auto start = Clock::now();
      const std::optional<QString> text = run(engine->finishSession());
      seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      audioSeconds += static_cast<double>(take.samples.size()) / 16000.0;
      tally.add(take.group, take.words, text.value_or(QString()));
    }
  }
  tally.report(state);
  std::sort(seconds.begin(), seconds.end());
  state.counters["takes"] = static_cast<double>(set->size());
  state.counters["median_s"] = seconds[seconds.size() / 2];
  state.counters["mean_take_s"] = audioSeconds / static_cast<double>(seconds.size());
  QDir(whisperModelFolder(QString::fromLatin1(kWhisperBase))).removeRecursively();
}
BENCHMARK(BM_DictationAccuracyWhisperBase)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A sound server of this benchmark alone, with a microphone that always
// hears a tone.
class SoundServer {
 public:
  bool start() {
    const QString socket = m_folder.path() + QStringLiteral("/native");
    QFile script(m_folder.path() + QStringLiteral("/bench.pa"));
    if (!script.open(QIODevice::WriteOnly)) return false;
    script.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                "load-module module-null-sink sink_name=mic_in rate=48000 channels=2\n"
                                "set-default-source mic_in.monitor\n")
                     .arg(socket)
                     .toUtf8());
    script.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_folder.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.path());
    environment.remove(QStringLiteral("PULSE_SERVER"));
    m_daemon.setProcessEnvironment(environment);
    m_daemon.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(), QStringLiteral("--daemonize=no"),
                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                    QStringLiteral("--disable-shm=yes")});
    if (!m_daemon.waitForStarted(5000)) return false;
    for (int i = 0; i < 100 && !QFileInfo::exists(socket); ++i) QThread::msleep(50);
    if (!QFileInfo::exists(socket)) return false;
    qputenv("PULSE_SERVER", QStringLiteral("unix:%1").arg(socket).toUtf8());
    const QString tone = m_folder.path() + QStringLiteral("/tone.wav");
    QProcess::execute(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                              QStringLiteral("-c"), QStringLiteral("2"), tone, QStringLiteral("synth"),
                                              QStringLiteral("600"), QStringLiteral("sine"), QStringLiteral("440")});
    m_player.start(QStringLiteral("paplay"), {QStringLiteral("--device=mic_in"), tone});
    return m_player.waitForStarted(5000);
  }
  ~SoundServer() {
    m_player.kill();
    m_player.waitForFinished(2000);
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(3000)) m_daemon.kill();
  }

 private:
  QTemporaryDir m_folder;
  QProcess m_daemon;
  QProcess m_player;
};

// Key-down to the first captured sample: with the warm engine the previous
// take left in the pool (argument 1), or on a cold engine (argument 0).
void BM_KeyDownToFirstSample(benchmark::State& state) {
  const bool warm = state.range(0) == 1;
  static SoundServer* server = [] {
    auto* s = new SoundServer();
    return s->start() ? s : nullptr;
  }();
  if (!server) {
    state.SkipWithError("pulseaudio did not start");
    return;
  }
  std::vector<double> milliseconds;
  for (auto _ : state) {
    state.PauseTiming();
    DictationEnginePool::drop(QStringLiteral("the next measurement"));
    if (warm) {
      // The take before: it delivers audio and leaves its engine warm.
      auto before = DictationMicTap::make();
      std::atomic<bool> heard{false};
      DictationMicTap::Config config;
      config.sink = [&](const std::vector<float>&) { heard = true; };
      run(before->start(config));
      pumpUntil([&] { return heard.load(); }, 5000);
      before->stop();
      pumpUntil([] { return DictationEnginePool::holdsWarmEngine(); }, 5000);
    }
    state.ResumeTiming();
    auto tap = DictationMicTap::make();
    std::atomic<bool> first{false};
    Clock::time_point firstAt;
    DictationMicTap::Config config;
    config.sink = [&](const std::vector<float>&) {
      if (!first.exchange(true)) firstAt = Clock::now();
    };
    const auto keyDown = Clock::now();
    run(tap->start(config));
    pumpUntil([&] { return first.load(); }, 5000);
    milliseconds.push_back(std::chrono::duration<double, std::milli>(firstAt - keyDown).count());
    state.PauseTiming();
    tap->stop();
    QThread::msleep(50);
    state.ResumeTiming();
  }
  std::sort(milliseconds.begin(), milliseconds.end());
  state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
}
BENCHMARK(BM_KeyDownToFirstSample)->Arg(1)->Arg(0)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
