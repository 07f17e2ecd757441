#include "EngineFixture.h"
#include "speech/whisper/FinalPassWindows.h"
#include "speech/whisper/WhisperErrors.h"
#include "speech/whisper/WhisperModelFiles.h"
#include "platform/speech/engine/MemoryShortNotice.h"

namespace brevio {
namespace {

using namespace std::chrono_literals;
using test::kBase;
using test::kLarge;
using test::launch;

class FinalPass : public test::EngineFixture {
 protected:
  std::shared_ptr<test::Outcome<QVector<TranscriptionResult>>> run(
      qsizetype seconds, MeetingEngine meeting = MeetingEngine::whisper, bool ignorePinned = false,
      std::function<void(double)> onProgress = {}) {
    return launch(
        engine->runFinalPass(trackInMemory(QVector<float>(seconds * 16000, 0.1f)), ignorePinned, meeting, std::move(onProgress)));
  }

  void useParakeet(std::function<QVector<TranscriptionResult>()> transcribe) {
    auto& hooks = whisperEngineHooks();
    hooks.loadParakeet = []() -> QCoro::Task<std::shared_ptr<ParakeetModels>> {
      co_return std::make_shared<ParakeetModels>();
    };
    hooks.parakeetTranscribe = [transcribe](QVector<float>, std::shared_ptr<ParakeetModels>)
        -> QCoro::Task<QVector<TranscriptionResult>> { co_return transcribe(); };
  }
};

TEST_F(FinalPass, WhisperPassLoadsItsOwnPipelineWithWordTimestampsAndReleasesItWhenIdle) {
  LogCapture capture;
  installModelAndTranscribe();
  QVector<double> progress;
  recognizer.progress = 0.5;
  recognizer.queueTranscription(ScriptedRecognizer::Outcome::ok(1000ms));
  auto pass = run(90, MeetingEngine::whisper, false, [&](double f) { progress << f; });
  settle(1500ms);
  ASSERT_TRUE(pass->done);
  ASSERT_FALSE(pass->error) << pass->errorText().toStdString();
  ASSERT_EQ(pass->value->size(), 1);
  EXPECT_EQ(pass->value->at(0).text, QStringLiteral(" the final words"));
  ASSERT_EQ(recognizer.transcriptions.size(), 1);
  const DecodingOptions& options = recognizer.transcriptions[0].options;
  EXPECT_TRUE(options.wordTimestamps);
  EXPECT_TRUE(options.detectLanguage);  // each voiced window may speak its own
  EXPECT_EQ(options.chunking, ChunkingStrategy::VoiceActivity);
  EXPECT_GE(progress.size(), 3);  // at once, then every 0.3 s while decoding
  EXPECT_DOUBLE_EQ(progress.first(), 0.5);
  EXPECT_TRUE(engine->finalPassPipe());
  EXPECT_FALSE(engine->isBatchRunning());

  settle(599000ms, 1000ms);
  EXPECT_TRUE(engine->pipe());
  settle(2000ms, 1000ms);
  EXPECT_FALSE(engine->pipe());
  EXPECT_FALSE(engine->finalPassPipe());
  EXPECT_TRUE(capture.contains(QStringLiteral("whisper final-pass pipeline released after 600s idle")));
}

// A long recording reaches the recognizer a window at a time, never whole,
// and its segments come back on the recording's timeline.
TEST_F(FinalPass, ALongRecordingIsTranscribedWindowByWindowOnItsOwnTimeline) {
  installModelAndTranscribe();
  recognizer.transcribeHandler = [](const QVector<float>&, const DecodingOptions&) {
    RecognizedSegment segment;
    segment.text = QStringLiteral(" part");
    segment.start = 1;
    segment.end = 2;
    return QVector<TranscriptionResult>{{segment.text, {segment}, QStringLiteral("en"), {}, std::nullopt}};
  };
  auto pass = run(20 * 60);
  settle(1500ms);
  ASSERT_TRUE(pass->done);
  ASSERT_FALSE(pass->error) << pass->errorText().toStdString();
  ASSERT_EQ(recognizer.transcriptions.size(), 4);
  qsizetype heard = 0;
  for (const auto& call : recognizer.transcriptions) {
    EXPECT_LE(call.samples.size(), kFinalPassWindowSamples + 60 * 16000);
    heard += call.samples.size();
  }
  EXPECT_EQ(heard, 20 * 60 * 16000);
  ASSERT_EQ(pass->value->size(), 4);
  EXPECT_EQ(pass->value->at(0).segments[0].start, 1);
  EXPECT_EQ(pass->value->at(1).segments[0].start,
            1 + double(recognizer.transcriptions[0].samples.size()) / 16000.0);
}

TEST_F(FinalPass, ReleaseWaitsWhileAMeetingRunsAndFollowsTheLastPass) {
  installModelAndTranscribe();
  auto first = run(10);
  settle(300000ms, 1000ms);
  auto second = run(10);
  settle(301000ms, 1000ms);
  EXPECT_TRUE(engine->pipe());  // 600 s after the first pass, not after the second
  auto processor = startCapture();
  settle(300000ms, 1000ms);
  EXPECT_TRUE(engine->pipe());  // the timer fired during the meeting and re-armed
  EXPECT_TRUE(engine->hasFinalPassRelease());
  auto stopped = launch(engine->stop());
  settle(600000ms, 1000ms);
  EXPECT_FALSE(engine->pipe());
}

TEST_F(FinalPass, PreparingANewWhisperMeetingAdoptsTheFinalPassPipeline) {
  LogCapture capture;
  installModelAndTranscribe();
  auto pass = run(10);
  settle();
  ASSERT_TRUE(engine->finalPassPipe());
  auto prepared = launch(engine->prepare(MeetingEngine::whisper));
  settle(601000ms, 1000ms);
  EXPECT_TRUE(engine->pipe());
  EXPECT_FALSE(capture.contains(QStringLiteral("released after")));
}

TEST_F(FinalPass, WatchdogLabelAndIntervalFollowTheAudioLength) {
  LogCapture capture;
  installModelAndTranscribe();
  recognizer.queueTranscription(ScriptedRecognizer::Outcome::ok(125000ms));
  auto shortPass = run(90);
  settle(121000ms, 1000ms);
  EXPECT_TRUE(capture.contains(QStringLiteral("batch pass (90 s audio) still not finished after 120 s — likely wedged")));
  settle(5000ms, 1000ms);
  ASSERT_TRUE(shortPass->done);
  capture.clear();
  recognizer.queueTranscription(ScriptedRecognizer::Outcome::ok(1900000ms));
  auto longPass = run(1800);
  settle(1799000ms, 10000ms);
  EXPECT_FALSE(capture.contains(QStringLiteral("likely wedged")));
  settle(20000ms, 1000ms);
  EXPECT_TRUE(capture.contains(QStringLiteral("batch pass (1800 s audio) still not finished after 1800 s")));
}

TEST_F(FinalPass, MovesOntoTheLargeModelBeforeDecoding) {
  LogCapture capture;
  loadBase();
  test::installModel(kLarge);
  auto pass = run(10);
  settle(1000ms);
  ASSERT_TRUE(pass->done);
  EXPECT_FALSE(pass->error) << pass->errorText().toStdString();
  EXPECT_EQ(engine->pipeVariant(), kLarge);
  EXPECT_EQ(recognizer.transcriptions.last().variant, kLarge);
  EXPECT_TRUE(capture.contains(QStringLiteral("final pass moved onto openai_whisper-large-v3-v20240930_turbo before decoding")));
  EXPECT_FALSE(engine->finalPassPipe());
}

// Short of free memory, the pass does not load the large model beside the
// base: it says so, in the log and to Settings, and writes on the base. Once
// memory is free the next pass moves onto the large model and the sentence
// goes.
TEST_F(FinalPass, ShortOfFreeMemoryThePassStaysOnTheModelItHolds) {
  LogCapture capture;
  loadBase();
  test::installModel(kLarge);
  const QString staged = test::makeTempFolder(QStringLiteral("memory-files"));
  const auto available = [&](const QByteArray& kilobytes) {
    test::writeFile(QDir(staged).filePath(QStringLiteral("meminfo")), "MemAvailable: " + kilobytes + " kB\n");
  };
  qputenv("BREVIO_MEMORY_FILES", staged.toUtf8());
  available("1024");
  auto pass = run(10);
  settle(1000ms);
  ASSERT_TRUE(pass->done);
  EXPECT_FALSE(pass->error) << pass->errorText().toStdString();
  EXPECT_EQ(engine->pipeVariant(), kBase);
  EXPECT_EQ(recognizer.transcriptions.last().variant, kBase);
  EXPECT_FALSE(capture.contains(QStringLiteral("final pass moved onto")));
  EXPECT_TRUE(capture.contains(QStringLiteral("Whisper's large model needs about "))) << capture.lines().join(u'\n').toStdString();
  const std::optional<QString> said = engine::MemoryShortNotice::shared().text();
  ASSERT_TRUE(said);
  EXPECT_TRUE(said->endsWith(QStringLiteral("so notes are written with the model already loaded. Close other programs to free memory.")))
      << said->toStdString();

  available("16777216");
  auto next = run(10);
  settle(1000ms);
  qunsetenv("BREVIO_MEMORY_FILES");
  ASSERT_TRUE(next->done);
  EXPECT_FALSE(next->error) << next->errorText().toStdString();
  EXPECT_EQ(engine->pipeVariant(), kLarge);
  EXPECT_FALSE(engine::MemoryShortNotice::shared().text());
}

TEST_F(FinalPass, LargeModelThatWillNotBuildLeavesTheBaseInPlace) {
  LogCapture capture;
  loadBase();
  test::installModel(kLarge);
  largeFetchInstalls = false;
  for (int i = 0; i < 2; ++i) {
    recognizer.queueBuild(kLarge, true, ScriptedRecognizer::Outcome::fail(QStringLiteral("broken")));
    recognizer.queueBuild(kLarge, false, ScriptedRecognizer::Outcome::fail(QStringLiteral("broken")));
  }
  // Healing the large model loads the base: the move still lands on it.
  auto pass = run(10);
  settle(1000ms);
  ASSERT_TRUE(pass->done);
  EXPECT_FALSE(pass->error) << pass->errorText().toStdString();
  EXPECT_EQ(engine->pipeVariant(), kBase);
  EXPECT_EQ(recognizer.transcriptions.last().variant, kBase);
}

TEST_F(FinalPass, LargeLoadFailureIsLoggedCountedAndNotFatal) {
  LogCapture capture;
  loadBase();
  const PipelineHandle before = engine->pipe();
  test::installModel(kLarge);
  // Every build fails, including the base fallback after the heal.
  for (int i = 0; i < 2; ++i) {
    recognizer.queueBuild(kLarge, true, ScriptedRecognizer::Outcome::fail(QStringLiteral("broken")));
    recognizer.queueBuild(kLarge, false, ScriptedRecognizer::Outcome::fail(QStringLiteral("broken")));
  }
  recognizer.queueBuild(kBase, true, ScriptedRecognizer::Outcome::fail(QStringLiteral("also broken")));
  largeFetchInstalls = false;
  auto pass = run(10);
  settle(1000ms);
  ASSERT_TRUE(pass->done);
  EXPECT_FALSE(pass->error) << pass->errorText().toStdString();
  EXPECT_EQ(engine->pipe(), before);
  EXPECT_TRUE(capture.contains(QStringLiteral("final pass: large pipeline failed to build (also broken), running on base")));
  EXPECT_EQ(events, QStringList{QStringLiteral("engine_fallback/final_pass_large")});
}

TEST_F(FinalPass, PassDuringANewMeetingUsesASeparateTrackedPipeline) {
  installModelAndTranscribe();
  loadBase();
  engine->setPinnedLanguage(QStringLiteral("fr"));
  const PipelineHandle livePipe = engine->pipe();
  auto processor = startCapture();
  recognizer.queueTranscription(ScriptedRecognizer::Outcome::ok(5000ms));
  auto pass = run(60);
  settle(1000ms);
  EXPECT_TRUE(engine->isBatchRunning());  // tracked, so one batch runs at a time
  auto idle = launch(engine->waitForBatchIdle());
  settle(1000ms);
  EXPECT_FALSE(idle->done);
  settle(5000ms);
  ASSERT_TRUE(pass->done);
  EXPECT_FALSE(pass->error) << pass->errorText().toStdString();
  EXPECT_TRUE(idle->done);
  EXPECT_EQ(engine->pipe(), livePipe);
  ASSERT_FALSE(recognizer.transcriptions.isEmpty());
  EXPECT_NE(recognizer.transcriptions.last().options.language, QStringLiteral("fr"));
  EXPECT_GE(recognizer.buildCount(kBase), 2);  // the separate pipeline was built
}

// Every build of the base model fails from now on, as a model whose files
// do not load fails: its load and the retry after it, on each placement.
void baseDoesNotLoad(ScriptedRecognizer& recognizer, int loads) {
  for (int i = 0; i < 2 * loads; ++i) {
    recognizer.queueBuild(kBase, true, ScriptedRecognizer::Outcome::fail(QStringLiteral("does not load")));
    recognizer.queueBuild(kBase, false, ScriptedRecognizer::Outcome::fail(QStringLiteral("does not load")));
  }
}

// A stop slower than its deadline (a busy machine) leaves the live side
// still holding the built-in model the meeting ran on when the final pass
// starts; the pass runs on that model, as on an idle machine, instead of
// loading the model that does not load for a pipeline of its own.
TEST_F(FinalPass, APassBesideASlowStopOnTheBuiltInModelRunsOnIt) {
  ASSERT_TRUE(holdsPocketsphinxModel(pocketsphinxModelFolder()))
      << "the built-in English model (pocketsphinx-en-us) is not installed";
  installModelAndTranscribe();
  setShippedModelsFolderForTesting(test::makeTempFolder(QStringLiteral("nothing-bundled")));  // the app as installed
  baseDoesNotLoad(recognizer, 1);
  auto loaded = launch(engine->loadModelOrStandIn());
  settle(2000ms);
  ASSERT_TRUE(loaded->done);
  ASSERT_FALSE(loaded->error) << loaded->errorText().toStdString();
  ASSERT_TRUE(engine->standInBecause());
  const PipelineHandle builtIn = engine->pipe();

  // The live side's last read (here the pre-roll seed's) outlasts the
  // stop's deadline, as a starved one does.
  prepareProcessor = [](test::FakeCaptureProcessor& processor) { processor.preRollMix = QVector<float>(32000, 0.1f); };
  baseDoesNotLoad(recognizer, 4);
  ASSERT_TRUE(startCapture());
  recognizer.queueTranscription(ScriptedRecognizer::Outcome::ok(20000ms));
  auto stream = engine->startLive();
  settle();
  auto stopped = launch(engine->stop());
  settle(5100ms);
  ASSERT_TRUE(stopped->done);
  ASSERT_TRUE(engine->stopDeadlineExpired());  // its teardown still runs

  auto pass = run(10);
  settle(30000ms, 500ms);
  ASSERT_TRUE(pass->done);
  EXPECT_FALSE(pass->error) << pass->errorText().toStdString();
  ASSERT_EQ(pass->value->size(), 1);
  EXPECT_EQ(pass->value->at(0).text, QStringLiteral(" the final words"));
  EXPECT_EQ(engine->pipe(), builtIn);
  EXPECT_TRUE(engine->standInBecause());  // so the note says it was heard on the built-in model
}

TEST_F(FinalPass, SecondPassStartsOnlyAfterTheFirstBatch) {
  installModelAndTranscribe();
  recognizer.queueTranscription(ScriptedRecognizer::Outcome::ok(10000ms));
  auto first = run(10);
  settle(1000ms);
  auto second = run(10);
  settle(5000ms);
  EXPECT_EQ(recognizer.transcriptions.size(), 1);
  settle(5000ms);
  EXPECT_TRUE(first->done);
  EXPECT_TRUE(second->done);
  EXPECT_EQ(recognizer.transcriptions.size(), 2);
}

// The recording's language (the live pin, else its voiced windows') is where
// the reading starts; each window may still speak its own.
TEST_F(FinalPass, LanguageRules) {
  installModelAndTranscribe();
  recognizer.languageHandler = [](const QVector<float>&) {
    return LanguageDetection{QStringLiteral("de"), {{QStringLiteral("de"), -0.1f}}};
  };
  engine->setPinnedLanguage(QStringLiteral("nl"));
  auto pinned = run(60);
  settle();
  EXPECT_EQ(recognizer.transcriptions.last().options.language, QStringLiteral("nl"));
  EXPECT_TRUE(recognizer.transcriptions.last().options.detectLanguage);
  EXPECT_TRUE(recognizer.languageDetections.isEmpty());

  auto ignoring = run(60, MeetingEngine::whisper, true);
  settle();
  EXPECT_EQ(recognizer.transcriptions.last().options.language, QStringLiteral("de"));
  EXPECT_EQ(recognizer.languageDetections, (QVector<qsizetype>{480000, 480000}));  // each 30 s window with voice
  EXPECT_TRUE(recognizer.transcriptions.last().options.detectLanguage);

  // Noise chooses no language, not even for where the reading starts.
  recognizer.languageHandler = [](const QVector<float>&) {
    return LanguageDetection{QStringLiteral("nn"), {{QStringLiteral("nn"), -0.1f}}, 0.9f};
  };
  auto noise = run(60, MeetingEngine::whisper, true);
  settle();
  EXPECT_EQ(recognizer.transcriptions.last().options.language, std::nullopt);
  EXPECT_TRUE(recognizer.transcriptions.last().options.detectLanguage);
}

TEST_F(FinalPass, TranscriptionFailureIsReturnedAndNothingStaysTracked) {
  installModelAndTranscribe();
  recognizer.queueTranscription(ScriptedRecognizer::Outcome::fail(QStringLiteral("decoder crashed")));
  auto pass = run(10);
  settle();
  EXPECT_EQ(pass->errorText(), QStringLiteral("decoder crashed"));
  EXPECT_FALSE(engine->isBatchRunning());
}

TEST_F(FinalPass, FailedDefaultModelLoadEndsThePass) {
  overrideModelDownload([](QString, QString, FetchProgress, CancellationToken) -> QCoro::Task<void> {
    throw RecognizerError("offline");
    co_return;
  });
  test::installModel(kBase);
  QDir(whisperModelFolder(kBase)).removeRecursively();
  auto pass = run(10);
  settle(4000ms);
  ASSERT_TRUE(pass->done);
  EXPECT_EQ(pass->errorText(), QStringLiteral("offline"));
  EXPECT_FALSE(engine->hasFinalPassRelease());
}

TEST_F(FinalPass, ParakeetSuccessReportsDoneOnceWithoutWhisper) {
  useParakeet([] { return QVector<TranscriptionResult>{test::resultOf({" parakeet words"})}; });
  QVector<double> progress;
  auto pass = run(10, MeetingEngine::parakeet, false, [&](double f) { progress << f; });
  settle();
  ASSERT_TRUE(pass->done);
  EXPECT_EQ(pass->value->at(0).text, QStringLiteral(" parakeet words"));
  EXPECT_EQ(progress, QVector<double>{1.0});
  EXPECT_TRUE(recognizer.builds.isEmpty());
}

TEST_F(FinalPass, ParakeetFailureFallsBackToWhisperWithPerChunkLanguage) {
  LogCapture capture;
  installModelAndTranscribe();
  useParakeet([]() -> QVector<TranscriptionResult> { throw std::runtime_error("model rejected"); });
  auto pass = run(10, MeetingEngine::parakeet);
  settle(1000ms);
  ASSERT_TRUE(pass->done);
  EXPECT_FALSE(pass->error) << pass->errorText().toStdString();
  EXPECT_TRUE(capture.contains(QStringLiteral("Parakeet final pass failed: model rejected — falling back to Whisper")));
  EXPECT_EQ(events, QStringList{QStringLiteral("engine_fallback/meeting_final_pass")});
  EXPECT_TRUE(recognizer.transcriptions.last().options.detectLanguage);
  EXPECT_FALSE(engine->finalPassPipe());
}

TEST_F(FinalPass, ParakeetCancellationDoesNotFallBack) {
  installModelAndTranscribe();
  useParakeet([]() -> QVector<TranscriptionResult> { throw TaskCancelled(); });
  auto pass = run(10, MeetingEngine::parakeet);
  settle();
  EXPECT_TRUE(pass->failedWith<TaskCancelled>());
  EXPECT_TRUE(events.isEmpty());
  EXPECT_TRUE(recognizer.transcriptions.isEmpty());
}

TEST_F(FinalPass, BatchIdleWaitIgnoresFailuresAndWatchesForWedges) {
  LogCapture capture;
  auto idle = launch(engine->waitForBatchIdle());
  settle();
  EXPECT_TRUE(idle->done);
  settle(301000ms, 10000ms);
  EXPECT_FALSE(capture.contains(QStringLiteral("likely wedged")));

  installModelAndTranscribe();
  recognizer.queueTranscription(ScriptedRecognizer::Outcome::fail(QStringLiteral("boom"), 2000ms));
  auto failing = run(10);
  settle(500ms);
  auto waiting = launch(engine->waitForBatchIdle());
  settle(3000ms);
  EXPECT_TRUE(waiting->done);
  EXPECT_FALSE(waiting->error);

  recognizer.queueTranscription(ScriptedRecognizer::Outcome::ok(400000ms));
  auto slow = run(10);
  settle(500ms);
  auto patient = launch(engine->waitForBatchIdle());
  settle(301000ms, 1000ms);
  EXPECT_EQ(capture.lines().filter(QStringLiteral("waitForBatchIdle still not finished after 300 s")).size(), 1);
  EXPECT_FALSE(patient->done);
  settle(100000ms, 1000ms);
  EXPECT_TRUE(patient->done);
}

TEST_F(FinalPass, NewestTrackedBatchOwnsTheSlot) {
  AsyncGate<Unit> firstGate;
  AsyncGate<Unit> secondGate;
  auto makeBatch = [](AsyncGate<Unit> gate) {
    return SharedTask<QVector<TranscriptionResult>>::start(
        [gate](CancellationToken) -> QCoro::Task<QVector<TranscriptionResult>> {
          co_await gate.wait();
          co_return QVector<TranscriptionResult>{};
        });
  };
  auto first = launch(engine->trackBatch(makeBatch(firstGate)));
  auto second = launch(engine->trackBatch(makeBatch(secondGate)));
  settle();
  secondGate.open(Unit{});
  settle();
  EXPECT_TRUE(second->done);
  EXPECT_FALSE(engine->isBatchRunning());
  firstGate.open(Unit{});
  settle();
  EXPECT_TRUE(first->done);
  EXPECT_FALSE(engine->isBatchRunning());

  AsyncGate<Unit> a;
  AsyncGate<Unit> b;
  auto older = launch(engine->trackBatch(makeBatch(a)));
  auto newer = launch(engine->trackBatch(makeBatch(b)));
  settle();
  a.open(Unit{});
  settle();
  EXPECT_TRUE(older->done);
  EXPECT_TRUE(engine->isBatchRunning());  // cleared only by the newest
  b.open(Unit{});
  settle();
  EXPECT_FALSE(engine->isBatchRunning());
}

}  // namespace
}  // namespace brevio
