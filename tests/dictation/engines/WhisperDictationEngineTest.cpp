// The dictation engine on the scripted recognizer and the virtual clock: what
// it asks of the recognizer, how a take starts, finishes, is cancelled or
// overtaken, how the model loads, and what a take leaves for the controller.
#include "dictation/engines/WhisperDictationEngine.h"

#include "dictation/KeptDictationAudio.h"
#include "dictation/engines/DictationLanguageSettings.h"
#include "dictation/engines/DictationModelVerdict.h"
#include "dictation/engines/DictationRecognizer.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/ScriptedRecognizer.h"
#include "speech/whisper/EngineFixture.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

using test::advance;
using test::launch;
using test::pump;

struct FakeMic final : DictationMicHandle {
  int stops = 0;
  void stop() override { ++stops; }
};

// Half a second of silence, then `seconds` of a loud tone: speech to the measure.
QVector<float> speechLike(double seconds, float amplitude = 0.3f) {
  QVector<float> samples(8000, 0.0f);
  const qsizetype count = static_cast<qsizetype>(seconds * 16000);
  for (qsizetype i = 0; i < count; ++i) samples << amplitude * std::sin(float(i) * 0.15f);
  return samples;
}

TranscriptionResult saying(std::initializer_list<const char*> texts) { return test::resultOf(texts); }

class DictationEngineTest : public testing::Test {
 protected:
  void SetUp() override {
    QDir(whisperModelsFolder()).removeRecursively();
    QDir(dictationUnrecoveredFolder()).removeRecursively();
    test::useScriptedSpeech(recognizer, coordinator);
    test::fakeLargeDownload([this](std::function<void(double)>) -> QCoro::Task<void> {
      ++largeFetches;
      if (largeFetchInstalls) test::installModel(test::kLarge);
      co_return;
    });
    recognizer.transcribeHandler = [](const QVector<float>&, const DecodingOptions&) {
      return QVector<TranscriptionResult>{saying({" Please call me tomorrow."})};
    };
  }

  void TearDown() override {
    engine.reset();
    pump();
    overrideSpeechRecognizer(nullptr);
    ModelLoadCoordinator::overrideShared(nullptr);
    WhisperLargeDownload::shared().env() = WhisperLargeDownload::Environment::standard();
  }

  void makeEngine(WhisperDictationEngine::Options options = {}) {
    if (!options.micStart) {
      options.micStart = [this](DictationMicTap::Config config) -> QCoro::Task<std::shared_ptr<DictationMicHandle>> {
        handlers = config;
        auto mic = std::make_shared<FakeMic>();
        mics.push_back(mic);
        if (holdMicOpen) co_await micReleased.wait();
        co_return mic;
      };
    }
    options.microphoneAllowed = [this]() -> QCoro::Task<bool> { co_return microphoneAllowed; };
    engine = std::make_unique<WhisperDictationEngine>(std::move(options));
    settle();
  }

  void settle(Milliseconds by = Milliseconds(300)) { advance(clock.clock, by); }

  void start() {
    auto started = launch(engine->startSession([this](const DictationUpdate& update) { updates.push_back(update); }));
    settle();
    ASSERT_TRUE(started->done);
    ASSERT_FALSE(started->error) << started->errorText().toStdString();
  }

  std::shared_ptr<test::Outcome<QString>> finish() {
    auto finished = launch(engine->finishSession());
    settle(Milliseconds(1000));
    return finished;
  }

  QString take(const QVector<float>& samples) {
    start();
    engine->retainSamples(samples, engine->sessionGeneration());
    auto finished = finish();
    EXPECT_TRUE(finished->done);
    EXPECT_FALSE(finished->error) << finished->errorText().toStdString();
    return finished->value.value_or(QString());
  }

  ScopedVirtualClock clock;
  ScriptedRecognizer recognizer;
  ModelLoadCoordinator coordinator;
  std::unique_ptr<WhisperDictationEngine> engine;
  std::optional<DictationMicTap::Config> handlers;
  std::vector<std::shared_ptr<FakeMic>> mics;
  std::vector<DictationUpdate> updates;
  bool holdMicOpen = false;
  AsyncGate<Unit> micReleased;
  bool microphoneAllowed = true;
  int largeFetches = 0;
  bool largeFetchInstalls = false;
};

TEST_F(DictationEngineTest, ATakeIsDecodedWithTheFixedOptionsAndLeavesItsRecords) {
  test::installModel(test::kLarge);
  makeEngine();
  auto prepared = launch(engine->prepare());
  settle();
  ASSERT_TRUE(engine->ready());
  EXPECT_EQ(recognizer.buildCount(test::kLarge), 1);

  EXPECT_EQ(take(speechLike(2.0)), QStringLiteral("Please call me tomorrow."));
  ASSERT_FALSE(recognizer.transcriptions.isEmpty());
  const DecodingOptions& options = recognizer.transcriptions.last().options;
  EXPECT_TRUE(options.skipSpecialTokens);
  EXPECT_TRUE(options.withoutTimestamps);
  EXPECT_TRUE(options.usePrefillPrompt);
  EXPECT_EQ(options.temperatureFallbackCount, 5);
  EXPECT_EQ(options.chunking, ChunkingStrategy::None);
  EXPECT_EQ(mics.size(), 1u);
  EXPECT_EQ(mics[0]->stops, 1);
  ASSERT_TRUE(engine->lastTakePhases());
  EXPECT_LE(engine->lastTakePhases()->recordingStopped, engine->lastTakePhases()->recognitionEnded);
  ASSERT_TRUE(engine->lastTakeProfile());
  EXPECT_FALSE(engine->lastTakeProfile()->cold);  // primed before the take
  EXPECT_FALSE(engine->isRunning());
}

TEST_F(DictationEngineTest, APauseBeginsTheTakesFirstPassWhichAKeyUpBeforeMoreVoiceKeeps) {
  test::installModel(test::kLarge);
  makeEngine();
  auto prepared = launch(engine->prepare());
  settle();
  ASSERT_TRUE(engine->ready());
  const auto pauseAfter = [this](const QVector<float>& speech) {
    engine->retainSamples(speech, engine->sessionGeneration());
    for (int block = 0; block < 15; ++block) engine->retainSamples(QVector<float>(320, 0.0f), engine->sessionGeneration());
    settle(Milliseconds(100));
  };

  start();
  const qsizetype before = recognizer.transcriptions.size();
  pauseAfter(speechLike(2.0));
  ASSERT_EQ(recognizer.transcriptions.size(), before + 1) << "the first pass begins at the pause";
  EXPECT_FALSE(recognizer.transcriptions.last().options.language) << "reading the take's language as the key-up would";
  EXPECT_GT(engine->passAtPauseSamples(), speechLike(2.0).size()) << "the take so far, up to the pause";
  EXPECT_EQ(engine->volatileText(), QStringLiteral("Please call me tomorrow."));
  settle(Milliseconds(2000));
  EXPECT_EQ(recognizer.transcriptions.size(), before + 1) << "a key held in silence decodes nothing more";
  auto finished = finish();
  ASSERT_TRUE(finished->done);
  EXPECT_EQ(finished->value, QStringLiteral("Please call me tomorrow."));
  EXPECT_EQ(recognizer.transcriptions.size(), before + 1) << "nothing is decoded at the key-up";

  // Voice after the pause: the key-up decodes the whole take again.
  start();
  pauseAfter(speechLike(2.0));
  const qsizetype atPause = recognizer.transcriptions.size();
  engine->retainSamples(speechLike(1.0).mid(8000), engine->sessionGeneration());
  const qsizetype whole = engine->samples().size();
  auto second = finish();
  ASSERT_TRUE(second->done);
  EXPECT_EQ(second->value, QStringLiteral("Please call me tomorrow."));
  ASSERT_EQ(recognizer.transcriptions.size(), atPause + 1);
  EXPECT_GE(recognizer.transcriptions.last().samples.size(), whole) << "the whole take, lead-in and all";

  // The pin settled on another language after the pause: decoded again in it.
  start();
  pauseAfter(speechLike(2.0));
  const qsizetype beforeKeyUp = recognizer.transcriptions.size();
  engine->setPin(LanguagePin::State::forcedTo(QStringLiteral("de")));
  auto third = finish();
  ASSERT_TRUE(third->done);
  ASSERT_EQ(recognizer.transcriptions.size(), beforeKeyUp + 1);
  EXPECT_EQ(recognizer.transcriptions.last().options.language, QStringLiteral("de"));
}

TEST_F(DictationEngineTest, VoiceAfterAPauseStopsThePassBegunThereAtOnceAndTheKeyUpDecodesTheWholeTake) {
  test::installModel(test::kLarge);
  makeEngine();
  auto prepared = launch(engine->prepare());
  settle();
  ASSERT_TRUE(engine->ready());
  start();
  const qint64 g = engine->sessionGeneration();
  // The pass begun at the pause would run for a long while on its own.
  recognizer.queueTranscription(ScriptedRecognizer::Outcome::ok(Milliseconds(60000)));
  engine->retainSamples(speechLike(2.0), g);
  for (int block = 0; block < 15; ++block) engine->retainSamples(QVector<float>(320, 0.0f), g);
  settle(Milliseconds(100));
  ASSERT_TRUE(engine->passAtPauseSamples() > 0);
  const qsizetype pass = recognizer.transcriptions.size() - 1;
  EXPECT_FALSE(recognizer.transcriptions[pass].options.cancelled.isCancelled());

  // The first 60 ms of new voice.
  const QVector<float> voice = speechLike(1.0).mid(8000);
  for (int block = 0; block < 3; ++block) engine->retainSamples(voice.mid(block * 320, 320), g);
  EXPECT_EQ(engine->passAtPauseSamples(), 0);
  EXPECT_TRUE(recognizer.transcriptions[pass].options.cancelled.isCancelled())
      << "stopped as the voice came, not at the next pause or the key-up";

  engine->retainSamples(voice.mid(960), g);
  const qsizetype whole = engine->samples().size();
  auto finished = finish();
  settle(Milliseconds(2000));
  ASSERT_TRUE(finished->done);
  EXPECT_EQ(finished->value, QStringLiteral("Please call me tomorrow."));
  EXPECT_GE(recognizer.transcriptions.last().samples.size(), whole);
  EXPECT_FALSE(recognizer.transcriptions.last().options.cancelled.isCancelled());
}

TEST_F(DictationEngineTest, RetryDecodeWithALanguageDropsThePrefillAndLongInputIsChunked) {
  test::installModel(test::kLarge);
  makeEngine();
  auto pipe = launch(engine->loadModel());
  settle();
  ASSERT_TRUE(pipe->value && *pipe->value);
  auto retried = launch(engine->finalDecode(*pipe->value, speechLike(1.0), false, true,
                                            std::optional<QString>(QStringLiteral("de"))));
  settle();
  ASSERT_TRUE(retried->done);
  DecodingOptions options = recognizer.transcriptions.last().options;
  EXPECT_EQ(options.language, QStringLiteral("de"));
  EXPECT_FALSE(options.detectLanguage);
  EXPECT_FALSE(options.usePrefillPrompt);
  EXPECT_FALSE(options.withoutTimestamps);
  EXPECT_EQ(options.temperatureFallbackCount, 0);
  EXPECT_FALSE(options.compressionRatioThreshold || options.logProbThreshold || options.firstTokenLogProbThreshold);
  EXPECT_EQ(options.noSpeechThreshold, 0.6f);

  for (const qsizetype count : {qsizetype(480000), qsizetype(480001)}) {
    auto decoded = launch(engine->finalDecode(*pipe->value, QVector<float>(count, 0.1f), false, false, std::nullopt));
    settle();
    options = recognizer.transcriptions.last().options;
    EXPECT_TRUE(options.detectLanguage);  // no pinned language
    EXPECT_EQ(options.chunking, count > 480000 ? ChunkingStrategy::VoiceActivity : ChunkingStrategy::None);
  }
  auto quiet = launch(engine->finalDecode(*pipe->value, QVector<float>(480001, 0.1f), true, false, std::nullopt));
  settle();
  EXPECT_EQ(recognizer.transcriptions.last().options.chunking, ChunkingStrategy::None);
}

TEST_F(DictationEngineTest, DegenerateSegmentsAreDroppedAndLogged) {
  test::installModel(test::kLarge);
  recognizer.transcribeHandler = [](const QVector<float>&, const DecodingOptions&) {
    return QVector<TranscriptionResult>{saying({" Send it now.", "!!!!!!!!!!!!!!"})};
  };
  makeEngine();
  auto pipe = launch(engine->loadModel());
  settle();
  LogCapture log;
  auto decoded = launch(engine->finalDecode(*pipe->value, speechLike(1.0), false, false, std::nullopt));
  settle();
  ASSERT_TRUE(decoded->value);
  EXPECT_EQ(decoded->value->text, QStringLiteral("Send it now."));
  ASSERT_EQ(decoded->value->pieces.size(), 2);
  EXPECT_TRUE(decoded->value->pieces[1].degenerate);
  EXPECT_TRUE(log.contains(QStringLiteral("dropped 1 degenerate segment(s) of 2")));
  EXPECT_EQ(engine->decodesInFlight(), 0);
}

TEST_F(DictationEngineTest, AnEmptyFirstPassGetsASecondPassAndALostTakeKeepsItsAudio) {
  test::installModel(test::kLarge);
  recognizer.transcribeHandler = [](const QVector<float>&, const DecodingOptions& options) {
    return options.usePrefillPrompt ? QVector<TranscriptionResult>{TranscriptionResult{}}
                                    : QVector<TranscriptionResult>{saying({" recovered words"})};
  };
  makeEngine();
  auto prepared = launch(engine->prepare());
  settle();
  LogCapture log;
  EXPECT_EQ(take(speechLike(3.0)), QStringLiteral("recovered words"));
  EXPECT_TRUE(log.contains(QStringLiteral("second final pass recovered the utterance (15 chars)")));
  EXPECT_FALSE(engine->lastUnrecoveredAudioFile());

  recognizer.transcribeHandler = [](const QVector<float>&, const DecodingOptions&) {
    return QVector<TranscriptionResult>{TranscriptionResult{}};
  };
  EXPECT_EQ(take(speechLike(3.0)), QString());
  ASSERT_TRUE(engine->lastUnrecoveredAudioFile());
  EXPECT_TRUE(QFileInfo::exists(QDir(dictationUnrecoveredFolder()).filePath(*engine->lastUnrecoveredAudioFile())));
  EXPECT_TRUE(log.contains(QStringLiteral("second final pass came back empty too")));
}

TEST_F(DictationEngineTest, SilentTakesAreRecordedNotDecoded) {
  test::installModel(test::kLarge);
  makeEngine();
  auto prepared = launch(engine->prepare());
  settle();
  const qsizetype before = recognizer.transcriptions.size();
  EXPECT_EQ(take(QVector<float>(16000, 0.0f)), QString());
  EXPECT_EQ(recognizer.transcriptions.size(), before);
  ASSERT_TRUE(engine->lastSilentTake());
  EXPECT_EQ(engine->lastSilentTake()->reason, SilentTakeReason::Quiet);
  EXPECT_TRUE(engine->lastSilentTake()->kept);
  EXPECT_DOUBLE_EQ(engine->lastSilentTake()->audioSeconds, 1.0);
  EXPECT_EQ(engine->lastSilentInputName(), QStringLiteral("the microphone"));
  EXPECT_FALSE(engine->lastTakePhases());

  // Too short to decode: nothing said, nothing logged as silent.
  EXPECT_EQ(take(speechLike(0.3).mid(8000)), QString());
  EXPECT_EQ(recognizer.transcriptions.size(), before);
}

TEST_F(DictationEngineTest, ANearFloorTakeThatDecodesToAPhantomThanksIsDropped) {
  test::installModel(test::kLarge);
  recognizer.transcribeHandler = [](const QVector<float>&, const DecodingOptions&) {
    return QVector<TranscriptionResult>{saying({" Thank you."})};
  };
  makeEngine();
  auto prepared = launch(engine->prepare());
  settle();
  EXPECT_EQ(take(speechLike(1.0, 0.005f)), QString());
  ASSERT_TRUE(engine->lastSilentTake());
  EXPECT_EQ(take(speechLike(1.0, 0.3f)), QStringLiteral("Thank you."));
}

TEST_F(DictationEngineTest, FinishWithoutATakeFailsAndStillMovesTheGeneration) {
  test::installModel(test::kLarge);
  makeEngine();
  const qint64 before = engine->sessionGeneration();
  auto finished = finish();
  ASSERT_TRUE(finished->failedWith<DictationEngineError>());
  EXPECT_EQ(finished->errorText(), QStringLiteral("No dictation session is running."));
  EXPECT_EQ(engine->sessionGeneration(), before + 1);
}

TEST_F(DictationEngineTest, AMicThatOpensAfterACancelIsClosedAndANewTakeStartsAtOnce) {
  test::installModel(test::kLarge);
  makeEngine();
  holdMicOpen = true;
  auto started = launch(engine->startSession([](const DictationUpdate&) {}));
  settle();
  ASSERT_FALSE(started->done);
  auto second = launch(engine->startSession([](const DictationUpdate&) {}));
  settle();
  EXPECT_EQ(second->errorText(), QStringLiteral("A dictation session is already running."));
  auto cancelled = launch(engine->cancelSession());
  micReleased.open(Unit{});
  settle();
  ASSERT_TRUE(started->done);
  EXPECT_EQ(started->errorText(),
            QStringLiteral("Dictation stopped: the dictation session was cancelled while the mic was opening"));
  EXPECT_EQ(mics[0]->stops, 1);
  holdMicOpen = false;
  start();
  EXPECT_TRUE(engine->isRunning());
}

TEST_F(DictationEngineTest, LateBlocksAndLevelsOfAnOldTakeAreIgnored) {
  test::installModel(test::kLarge);
  makeEngine();
  start();
  const qint64 old = engine->sessionGeneration();
  auto cancelled = launch(engine->cancelSession());
  settle();
  start();
  engine->retainSamples(QVector<float>(1600, 0.5f), old);
  EXPECT_TRUE(engine->samples().isEmpty());
  const std::size_t seen = updates.size();
  handlers->level(MicReading{0.7f, {}});  // the handlers of the new take
  pump();
  ASSERT_EQ(updates.size(), seen + 1);
  EXPECT_FLOAT_EQ(updates.back().level, 0.7f);
}

TEST_F(DictationEngineTest, TheRetainedAudioCapEndsTheTakeOnce) {
  test::installModel(test::kLarge);
  makeEngine();
  start();
  const qint64 g = engine->sessionGeneration();
  engine->retainSamples(QVector<float>(WhisperDictationEngine::kRetainedAudioCap - 1000, 0.0f), g);
  EXPECT_FALSE(engine->limitReached());
  engine->retainSamples(QVector<float>(1000, 0.0f), g);
  EXPECT_TRUE(engine->limitReached());
  ASSERT_FALSE(updates.empty());
  EXPECT_TRUE(updates.back().limitReached);
  engine->retainSamples(QVector<float>(10, 0.0f), g);
  EXPECT_EQ(engine->samples().size(), WhisperDictationEngine::kRetainedAudioCap);
}

TEST_F(DictationEngineTest, AFaultReachesTheControllerAndLeavesTheTakeRunning) {
  test::installModel(test::kLarge);
  makeEngine();
  start();
  handlers->onFault(QStringLiteral("the audio device kept changing (6 rebuilds in 3 s)"));
  pump();
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.back().fault, QStringLiteral("the audio device kept changing (6 rebuilds in 3 s)"));
  EXPECT_EQ(updates.back().level, 0.0f);
  EXPECT_TRUE(engine->isRunning());
}

// A take before any model is on the machine records all the same; its audio
// waits on disk while the model comes, and its text is delivered after.
TEST_F(DictationEngineTest, ATakeBeforeAnyModelKeepsItsAudioAndIsDecodedOnceTheModelArrives) {
  QDir(dictationParkedFolder()).removeRecursively();
  AsyncGate<Unit> arrives;
  QStringList fetched;
  overrideModelDownload([&](QString variant, QString, FetchProgress, CancellationToken) -> QCoro::Task<void> {
    fetched << variant;
    co_await arrives.wait();
    test::installModel(variant);
  });
  test::writeFile(QDir(whisperTokenizerFolder(test::kBase)).filePath(QStringLiteral("tokenizer.json")),
                  test::tinyTokenizerJson());
  makeEngine();
  start();
  ASSERT_EQ(mics.size(), 1u) << "the microphone opened although no model is there yet";
  engine->retainSamples(speechLike(2.0), engine->sessionGeneration());
  auto finished = finish();
  ASSERT_TRUE(finished->done);
  EXPECT_EQ(finished->value.value_or(QStringLiteral("?")), QString());
  const std::shared_ptr<ParkedTake> parked = engine->parkedTake();
  ASSERT_TRUE(parked);
  EXPECT_EQ(parked->reason, ParkedTake::Reason::WhisperMissing);
  ASSERT_TRUE(parked->parkedFile);
  EXPECT_TRUE(QFileInfo::exists(QDir(dictationParkedFolder()).filePath(*parked->parkedFile)));
  EXPECT_EQ(fetched, QStringList{test::kBase});
  EXPECT_GE(largeFetches, 1);
  EXPECT_FALSE(parked->delivery.isOpen());

  arrives.open(Unit{});
  settle(Milliseconds(3000));
  ASSERT_TRUE(parked->delivery.isOpen());
  auto outcome = launch(parked->delivery.wait());
  pump();
  ASSERT_TRUE(outcome->value);
  const auto* delivered = std::get_if<ParkedTake::Delivered>(&*outcome->value);
  ASSERT_TRUE(delivered);
  EXPECT_EQ(delivered->text.trimmed(), QStringLiteral("Please call me tomorrow."));
  EXPECT_TRUE(engine->ready());
  overrideModelDownload({});
}

// The large model dictates only once this machine was found to answer a
// 5 s take on it in time; a verdict measured on other hardware counts for
// nothing, and until one is measured here dictation stays on base.
TEST_F(DictationEngineTest, TheModelFollowsTheVerdictMeasuredOnThisHardware) {
  test::installModel(test::kLarge);
  test::installModel(test::kBase);
  UserDefaults defaults(test::makeTempFolder(QStringLiteral("verdict")) + QStringLiteral("/defaults.json"));
  UserDefaults::overrideStandard(&defaults);
  struct Case {
    QString hardware;
    double seconds;
    QString variant;
  };
  const QString here = dictationHardwareFingerprint();
  const std::vector<Case> cases = {
      {here, 0.4, test::kLarge}, {here, 2.9, test::kBase}, {QStringLiteral("another machine"), 2.9, test::kBase}};
  EXPECT_EQ(WhisperDictationEngine::modelVariant(), test::kBase) << "unmeasured";
  for (const Case& c : cases) {
    storeDictationModelVerdict({c.hardware, c.seconds});
    EXPECT_EQ(WhisperDictationEngine::modelVariant(), c.variant) << c.seconds;
  }
  const DictationModelVerdict verdict{here, 0.55};
  EXPECT_EQ(dictationModelVerdictFromJson(toJson(verdict)), verdict);
  EXPECT_FALSE(dictationModelVerdictFromJson(QJsonObject{{QStringLiteral("hardware"), 3}}));
  UserDefaults::overrideStandard(nullptr);
}

// The first warm-up on the large model measures a 5 s take and keeps the
// verdict for this hardware.
TEST_F(DictationEngineTest, TheFirstWarmUpOnTheLargeModelMeasuresAFiveSecondTake) {
  test::installModel(test::kLarge);
  UserDefaults defaults(test::makeTempFolder(QStringLiteral("verdict")) + QStringLiteral("/defaults.json"));
  UserDefaults::overrideStandard(&defaults);
  int transcribes = 0;
  recognizer.transcribeHandler = [&](const QVector<float>& samples, const DecodingOptions&) {
    if (samples.size() == 5 * 16000) ++transcribes;
    return QVector<TranscriptionResult>{saying({" Please call me tomorrow."})};
  };
  makeEngine();
  auto prepared = launch(engine->prepare());
  settle(Milliseconds(2000));
  ASSERT_TRUE(prepared->done);
  EXPECT_EQ(transcribes, 1);
  ASSERT_TRUE(storedDictationModelVerdict());
  EXPECT_TRUE(storedDictationModelVerdict()->largeFits());
  launch(engine->prepare());
  settle(Milliseconds(2000));
  EXPECT_EQ(transcribes, 1) << "measured again on the same hardware";
  UserDefaults::overrideStandard(nullptr);
}

// With both models in and no verdict yet, dictation warms up on base and
// times the large model on a pipeline of its own; only a large model found
// fast enough takes dictation over.
TEST_F(DictationEngineTest, DictationStaysOnBaseUntilTheLargeModelIsFoundFastEnough) {
  test::installModel(test::kLarge);
  test::installModel(test::kBase);
  UserDefaults defaults(test::makeTempFolder(QStringLiteral("verdict")) + QStringLiteral("/defaults.json"));
  UserDefaults::overrideStandard(&defaults);
  int probes = 0;
  recognizer.transcribeHandler = [&](const QVector<float>& samples, const DecodingOptions&) {
    if (samples.size() == 5 * 16000) ++probes;
    return QVector<TranscriptionResult>{saying({" Please call me tomorrow."})};
  };
  EXPECT_EQ(WhisperDictationEngine::modelVariant(), test::kBase);
  makeEngine();
  auto prepared = launch(engine->prepare());
  settle(Milliseconds(4000));
  ASSERT_TRUE(prepared->done);
  EXPECT_EQ(probes, 1);
  ASSERT_TRUE(storedDictationModelVerdict());
  EXPECT_TRUE(storedDictationModelVerdict()->largeFits());
  EXPECT_GE(recognizer.buildCount(test::kLarge), 1);
  EXPECT_EQ(WhisperDictationEngine::modelVariant(), test::kLarge);
  UserDefaults::overrideStandard(nullptr);
}

TEST_F(DictationEngineTest, ARefusedMicrophoneIsSaidBeforeTheModelLoads) {
  test::installModel(test::kLarge);
  microphoneAllowed = false;
  makeEngine();
  auto started = launch(engine->startSession([](const DictationUpdate&) {}));
  settle();
  EXPECT_EQ(started->errorText(), QStringLiteral("Tavlin needs microphone access to dictate."));
}

TEST_F(DictationEngineTest, ConcurrentLoadsBuildOncePrimingRunsOnceAndTheSwapWaitsForAnIdleEngine) {
  test::installModel(test::kLarge);
  recognizer.queueBuild(test::kLarge, true, ScriptedRecognizer::Outcome::ok(Milliseconds(500)));
  makeEngine();  // the warm-up starts a load
  auto first = launch(engine->loadModel());
  auto second = launch(engine->loadModel());
  settle(Milliseconds(1000));
  ASSERT_TRUE(first->value && second->value);
  EXPECT_EQ(*first->value, *second->value);
  EXPECT_EQ(engine->pipeCompute(), PipeCompute::gpu);
  EXPECT_TRUE(engine->hasAneUpgrade());

  auto primed = launch(engine->primeFirstInference(*first->value));
  settle();
  const qsizetype detections = recognizer.languageDetections.size();
  auto again = launch(engine->primeFirstInference(*first->value));
  settle();
  EXPECT_EQ(recognizer.languageDetections.size(), detections);

  start();  // the open microphone keeps the swap away
  settle(Milliseconds(6000));
  EXPECT_EQ(engine->pipeCompute(), PipeCompute::gpu);
  auto cancelled = launch(engine->cancelSession());
  settle(Milliseconds(3000));
  EXPECT_EQ(engine->pipeCompute(), PipeCompute::ane);
  EXPECT_EQ(recognizer.buildCount(test::kLarge), 2);
}

TEST_F(DictationEngineTest, AFailedGpuBuildFallsBackToAneWithoutUpgrade) {
  test::installModel(test::kLarge);
  recognizer.queueBuild(test::kLarge, true, ScriptedRecognizer::Outcome::fail(QStringLiteral("no gpu here")));
  LogCapture log;
  makeEngine();
  settle(Milliseconds(1000));
  EXPECT_EQ(engine->pipeCompute(), PipeCompute::ane);
  EXPECT_FALSE(engine->hasAneUpgrade());
  EXPECT_TRUE(log.contains(QStringLiteral("speech model ready in")));
  EXPECT_TRUE(log.contains(QStringLiteral("(second placement, the first failed)")));
  EXPECT_EQ(coordinator.decidedCompute(test::kLarge), PipeCompute::ane);
}

TEST_F(DictationEngineTest, ARecognizerWithOnePlacementKeepsOneCopyOfTheModel) {
  test::installModel(test::kLarge);
  recognizer.secondPlacement = false;
  makeEngine();
  settle(Milliseconds(1000));
  EXPECT_EQ(engine->pipeCompute(), PipeCompute::gpu);
  EXPECT_FALSE(engine->hasAneUpgrade());
  settle(Milliseconds(10000));
  EXPECT_EQ(engine->pipeCompute(), PipeCompute::gpu);
  EXPECT_EQ(recognizer.buildCount(test::kLarge), 1);
}

TEST_F(DictationEngineTest, ABrokenModelIsHealedOnceThenLoads) {
  test::installModel(test::kLarge);
  largeFetchInstalls = true;
  recognizer.queueBuild(test::kLarge, true, ScriptedRecognizer::Outcome::fail(QStringLiteral("bad weights")));
  recognizer.queueBuild(test::kLarge, false, ScriptedRecognizer::Outcome::fail(QStringLiteral("bad weights")));
  LogCapture log;
  makeEngine();
  settle(Milliseconds(2000));
  EXPECT_TRUE(engine->pipe());
  EXPECT_EQ(largeFetches, 0);  // whole on disk: the heal keeps it and fetches nothing
  EXPECT_TRUE(log.contains(QStringLiteral("healing it once")));
  EXPECT_FALSE(log.contains(QStringLiteral("whisper model load failed")));
}

// Dictation that began on the pocketsphinx stand-in tries the real model's
// download again at each take and, once it is there, switches to it between
// takes: the take running while it arrives keeps its pipeline.
TEST_F(DictationEngineTest, TheRealBaseModelTakesOverFromTheStandInBetweenTakes) {
  const QString system = test::useFakeSystemPocketsphinx();
  ASSERT_TRUE(test::installStandIn(test::kBase, system));
  recognizer.secondPlacement = false;
  bool online = false;
  int downloads = 0;
  overrideModelDownload([&](QString variant, QString, FetchProgress, CancellationToken) -> QCoro::Task<void> {
    ++downloads;
    if (!online) throw RecognizerError("The speech model download failed: Connection refused.");
    QDir(whisperModelFolder(variant)).removeRecursively();
    test::installModel(variant);
    co_return;
  });
  LogCapture log;
  makeEngine();
  settle(Milliseconds(3100));  // the download's watchdog looks every 3 s
  ASSERT_TRUE(engine->pipe());
  EXPECT_EQ(recognizer.buildCount(test::kBase), 1);
  EXPECT_EQ(downloads, 1) << "tried once the stand-in loaded";
  EXPECT_TRUE(whisperModelIsStandIn(test::kBase));

  EXPECT_EQ(take(speechLike(2.0)).trimmed(), QStringLiteral("Please call me tomorrow."));
  EXPECT_EQ(downloads, 2) << "each take tries again";
  settle(Milliseconds(3100));
  EXPECT_EQ(recognizer.buildCount(test::kBase), 1);
  EXPECT_TRUE(whisperModelIsStandIn(test::kBase));

  online = true;
  start();
  engine->retainSamples(speechLike(2.0), engine->sessionGeneration());
  settle(Milliseconds(3000));
  EXPECT_EQ(downloads, 3);
  EXPECT_FALSE(whisperModelIsStandIn(test::kBase));
  EXPECT_EQ(recognizer.buildCount(test::kBase), 1) << "switched in the middle of a take";
  auto finished = finish();
  ASSERT_TRUE(finished->done);
  EXPECT_EQ(finished->value.value_or(QString()).trimmed(), QStringLiteral("Please call me tomorrow."));
  settle(Milliseconds(3000));
  EXPECT_EQ(recognizer.buildCount(test::kBase), 2);
  EXPECT_TRUE(log.contains(QStringLiteral("arrived over the stand-in")));
  EXPECT_EQ(take(speechLike(2.0)).trimmed(), QStringLiteral("Please call me tomorrow."));
  EXPECT_EQ(downloads, 3) << "nothing left to replace";
  overrideModelDownload({});
  UserDefaults::standard().remove(QStringLiteral("pocketsphinxModelFolder"));
}

// A recognizer that hands every take over: the router's place.
class FakeRecognizer final : public DictationRecognizer {
 public:
  bool isInstalled() override { return installed; }
  void requestInstall() override { ++installRequests; }
  QCoro::Task<void> prepare() override {
    if (failPrepare) throw std::runtime_error("no model");
    co_return;
  }
  QCoro::Task<void> beginTake() override { co_return; }
  QCoro::Task<void> noteHold(QVector<float> samples) override {
    heldSamples = samples.size();
    co_return;
  }
  QCoro::Task<QString> transcribePreview(QVector<float> samples, CancellationToken stop) override {
    previewed += 1;
    previewedSamples = samples.size();
    if (failPreview) throw std::runtime_error("preview stuck");
    if (slowPreview) {
      // A preview decode that would run on for a minute unless it is stopped.
      co_await Clock::shared().sleep(Milliseconds(60000), stop);
      if (stop.isCancelled()) {
        previewStopped = true;
        throw std::runtime_error("preview stopped");
      }
    }
    co_return QStringLiteral("routed preview");
  }
  QCoro::Task<QString> transcribeAtPause(QVector<float> samples, CancellationToken) override {
    pauseDecodes << samples.size();
    co_return QStringLiteral("routed at the pause");
  }
  void voiceResumed(const VoiceQuiet& quiet) override { resumed << quiet; }
  QCoro::Task<QString> transcribe(QVector<float> samples, std::optional<double>) override {
    transcribed += samples.size();
    if (failTranscribe) throw std::runtime_error("decoder stuck");
    co_return QStringLiteral("routed words");
  }
  std::shared_ptr<ParkedTake> takeParked() override { return nullptr; }
  std::optional<DictationRouteSummary> routeSummary() const override { return std::nullopt; }
  std::optional<QString> lastLanguage() const override { return QStringLiteral("en"); }
  std::optional<DictationTakeProfile> lastTakeProfile() const override { return std::nullopt; }
  bool liveTrusted() const override { return false; }

  bool installed = true;
  bool failPrepare = false;
  bool failTranscribe = false;
  bool failPreview = false;
  bool slowPreview = false;
  bool previewStopped = false;
  int installRequests = 0;
  qsizetype transcribed = 0;
  int previewed = 0;
  qsizetype previewedSamples = 0;
  qsizetype heldSamples = 0;
  QVector<qsizetype> pauseDecodes;
  QVector<VoiceQuiet> resumed;
};

TEST_F(DictationEngineTest, WithARecognizerEveryTakeGoesToIt) {
  auto fake = std::make_shared<FakeRecognizer>();
  makeEngine({.recognizer = fake});
  EXPECT_TRUE(engine->ready());
  EXPECT_FALSE(engine->liveTrusted());
  EXPECT_EQ(take(speechLike(1.0)), QStringLiteral("routed words"));
  EXPECT_EQ(engine->lastLanguage(), QStringLiteral("en"));
  EXPECT_EQ(engine->lastTakeProfile(), (DictationTakeProfile{false, QStringLiteral("ane")}));
  EXPECT_EQ(recognizer.builds.size(), 0);

  fake->failTranscribe = true;
  EXPECT_EQ(take(speechLike(1.0)), QString());
  EXPECT_FALSE(engine->lastTakeProfile());
  EXPECT_TRUE(engine->lastUnrecoveredAudioFile());
}

TEST_F(DictationEngineTest, ARecognizerWithoutItsModelIsAskedToInstallAndTheMicIsNotAsked) {
  auto fake = std::make_shared<FakeRecognizer>();
  fake->installed = false;
  microphoneAllowed = false;
  makeEngine({.recognizer = fake});
  auto started = launch(engine->startSession([](const DictationUpdate&) {}));
  settle();
  EXPECT_EQ(started->errorText(),
            QStringLiteral("Dictation isn't available on this computer: the Parakeet model isn't installed"));
  EXPECT_EQ(fake->installRequests, 1);
}

}  // namespace
}  // namespace brevio

namespace brevio {
namespace {

// The preview texts the controller was sent, in order, without repeats.
QStringList previewTexts(const std::vector<DictationUpdate>& updates) {
  QStringList texts;
  for (const DictationUpdate& update : updates) {
    if (texts.isEmpty() || texts.last() != update.volatileText) texts << update.volatileText;
  }
  return texts;
}

TEST_F(DictationEngineTest, TheLivePreviewShowsTheLatestThirtySecondsWhileTheKeyIsHeld) {
  test::installModel(test::kLarge);
  makeEngine();
  auto prepared = launch(engine->prepare());
  settle();
  setPreferredDesktopLanguagesForTesting(QStringList{QStringLiteral("en-US"), QStringLiteral("de-DE")});
  recognizer.languageHandler = [](const QVector<float>&) {
    return LanguageDetection{QStringLiteral("de"), {{QStringLiteral("de"), std::log(0.8f)}, {QStringLiteral("en"), std::log(0.1f)}}};
  };
  start();
  const qint64 g = engine->sessionGeneration();
  const qsizetype decodesBefore = recognizer.transcriptions.size();
  engine->retainSamples(QVector<float>(6400, 0.2f), g);  // 0.4 s: no preview work
  settle(Milliseconds(1000));
  EXPECT_EQ(recognizer.transcriptions.size(), decodesBefore);

  LogCapture log;
  engine->retainSamples(speechLike(3.0), g);
  settle(Milliseconds(900));
  EXPECT_EQ(engine->volatileText(), QStringLiteral("Please call me tomorrow."));
  EXPECT_TRUE(recognizer.transcriptions.last().options.withoutTimestamps);
  EXPECT_TRUE(log.contains(QStringLiteral("dictation: whisper langProbs at 3.9s — de 0.80, en 0.10")));
  EXPECT_TRUE(log.contains(QStringLiteral("dictation: whisper detected de (p=0.89 at 3.9s) [provisional read, awaiting agreement]")))
      << log.lines().join(u'\n').toStdString();
  EXPECT_EQ(engine->pin().language, QStringLiteral("de"));
  EXPECT_EQ(recognizer.transcriptions.last().options.language, QStringLiteral("de"));

  // Past 30 s only the last 30 s are decoded, marked as such.
  for (int phrase = 0; phrase < 20; ++phrase) engine->retainSamples(speechLike(1.0), g);
  settle(Milliseconds(1800));
  EXPECT_EQ(engine->volatileText(), QStringLiteral("\u2026 Please call me tomorrow."));
  EXPECT_EQ(recognizer.transcriptions.last().samples.size(), WhisperDictationEngine::kWindowSamples);
  EXPECT_EQ(previewTexts(updates).filter(QStringLiteral("Please")).size(), 2);

  auto cancelled = launch(engine->cancelSession());
  settle();
  const qsizetype after = recognizer.transcriptions.size();
  settle(Milliseconds(3000));
  EXPECT_EQ(recognizer.transcriptions.size(), after) << "a cancelled take previews nothing";
  setPreferredDesktopLanguagesForTesting(std::nullopt);
}

TEST_F(DictationEngineTest, WithARecognizerThePreviewIsItsOwn) {
  auto fake = std::make_shared<FakeRecognizer>();
  makeEngine({.recognizer = fake});
  start();
  const qsizetype decodesBefore = recognizer.transcriptions.size();
  engine->retainSamples(speechLike(2.0), engine->sessionGeneration());
  settle(Milliseconds(900));
  EXPECT_EQ(engine->volatileText(), QStringLiteral("routed preview"));
  EXPECT_EQ(fake->heldSamples, speechLike(2.0).size());
  EXPECT_EQ(recognizer.transcriptions.size(), decodesBefore) << "the Whisper pipe is not used";
  EXPECT_TRUE(recognizer.languageDetections.isEmpty());
  fake->failPreview = true;
  engine->retainSamples(speechLike(1.0).mid(8000), engine->sessionGeneration());  // the voice goes on
  settle(Milliseconds(900));
  EXPECT_EQ(fake->previewed, 2);
  EXPECT_EQ(engine->volatileText(), QStringLiteral("routed preview")) << "a failed preview changes nothing";
}

TEST_F(DictationEngineTest, AKeyUpStopsTheRecognizersPreviewDecodeInsteadOfWaitingForIt) {
  auto fake = std::make_shared<FakeRecognizer>();
  fake->slowPreview = true;
  makeEngine({.recognizer = fake});
  start();
  engine->retainSamples(speechLike(2.0), engine->sessionGeneration());
  settle(Milliseconds(900));
  ASSERT_EQ(fake->previewed, 1) << "a preview decode runs at key-up";
  auto finished = launch(engine->finishSession());
  settle(Milliseconds(300));
  ASSERT_TRUE(finished->done) << "the key-up waited for the preview decode";
  EXPECT_FALSE(finished->error) << finished->errorText().toStdString();
  EXPECT_EQ(finished->value.value_or(QString()), QStringLiteral("routed words"));
  EXPECT_TRUE(fake->previewStopped);
  EXPECT_EQ(fake->transcribed, speechLike(2.0).size()) << "the whole take is decoded once at key-up";
}

TEST_F(DictationEngineTest, APauseInTheVoiceDecodesTheTakeAtOnceAndAKeyHeldInSilenceDecodesNothingMore) {
  auto fake = std::make_shared<FakeRecognizer>();
  makeEngine({.recognizer = fake});
  start();
  const qint64 g = engine->sessionGeneration();
  engine->retainSamples(speechLike(2.0), g);
  // The mic's 20 ms blocks of quiet after the last word.
  for (int block = 0; block < 8; ++block) engine->retainSamples(QVector<float>(320, 0.0f), g);
  settle(Milliseconds(50));
  EXPECT_EQ(fake->pauseDecodes.size(), 0) << "0.16 s of quiet is a gap between words";
  for (int block = 0; block < 4; ++block) engine->retainSamples(QVector<float>(320, 0.0f), g);
  settle(Milliseconds(50));
  ASSERT_EQ(fake->pauseDecodes.size(), 1) << "the pause's decode comes before the preview's next tick";
  EXPECT_EQ(fake->pauseDecodes.front(), engine->samples().size()) << "the whole take so far";
  EXPECT_EQ(engine->volatileText(), QStringLiteral("routed at the pause"));
  EXPECT_EQ(fake->previewed, 0);

  for (int block = 0; block < 250; ++block) {
    engine->retainSamples(QVector<float>(320, 0.0f), g);
    settle(Milliseconds(20));
  }
  EXPECT_EQ(fake->previewed, 0) << "five seconds held in silence";
  EXPECT_EQ(fake->pauseDecodes.size(), 1);

  const qsizetype quietEnd = engine->samples().size() + 8000;  // the half second before the tone
  engine->retainSamples(speechLike(1.0), g);
  ASSERT_EQ(fake->resumed.size(), 1) << "the recognizer is told the voice came again";
  EXPECT_GE(fake->resumed.front().length(), 5 * 16000) << "after the quiet it held";
  EXPECT_LE(fake->resumed.front().to, quietEnd);
  settle(Milliseconds(900));
  EXPECT_EQ(fake->previewed, 1) << "new voice is previewed again";
  EXPECT_EQ(fake->previewedSamples, engine->samples().size());
}

TEST_F(DictationEngineTest, ALongTakesPauseHandsTheRecognizerTheWholeTakeAndItsPreviewTheLastWindow) {
  auto fake = std::make_shared<FakeRecognizer>();
  makeEngine({.recognizer = fake});
  start();
  const qint64 g = engine->sessionGeneration();
  // Words with short gaps between them, none a pause.
  QVector<float> words;
  while (words.size() < 40 * 16000) words += speechLike(0.6).mid(8000) + QVector<float>(1920, 0.0f);
  engine->retainSamples(words, g);
  settle(Milliseconds(900));
  EXPECT_EQ(fake->previewedSamples, WhisperDictationEngine::kWindowSamples) << "the preview reads the last 30 s";
  EXPECT_TRUE(engine->volatileText().startsWith(QStringLiteral("\u2026")));
  for (int block = 0; block < 12; ++block) engine->retainSamples(QVector<float>(320, 0.0f), g);
  settle(Milliseconds(50));
  ASSERT_EQ(fake->pauseDecodes.size(), 1);
  EXPECT_EQ(fake->pauseDecodes.front(), engine->samples().size()) << "the whole take, as the key-up decodes it";
  EXPECT_EQ(engine->volatileText(), QStringLiteral("routed at the pause"));
}

}  // namespace
}  // namespace brevio
