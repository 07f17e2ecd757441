#include "EngineFixture.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "speech/whisper/ModelDownloader.h"
#include "speech/whisper/WhisperErrors.h"

#include <QDeadlineTimer>
#include <QTest>

namespace brevio {
namespace {

using namespace std::chrono_literals;
using test::kBase;
using test::kLarge;
using test::launch;

class ModelLoad : public test::EngineFixture {};

TEST_F(ModelLoad, TwoCallersShareOneFetchAndOneBuild) {
  QVector<double> firstProgress;
  QVector<double> secondProgress;
  overrideModelDownload([this](QString variant, QString, FetchProgress progress, CancellationToken) -> QCoro::Task<void> {
    ++downloads;
    progress(0.5);
    co_await Clock::shared().sleep(1000ms);
    test::installModel(variant);
  });
  test::installModel(kBase);
  QDir(whisperModelFolder(kBase)).removeRecursively();  // tokenizer present, model missing
  auto first = launch(engine->loadModel([&](double f) { firstProgress << f; }));
  auto second = launch(engine->loadModel([&](double f) { secondProgress << f; }));
  // Until both are loaded: a later swap to another pipeline builds again.
  for (int i = 0; i < 50 && !(first->done && second->done); ++i) settle(100ms);
  ASSERT_TRUE(first->done && second->done);
  EXPECT_FALSE(first->error) << first->errorText().toStdString();
  EXPECT_FALSE(second->error);
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(recognizer.buildCount(kBase), 1);
  EXPECT_EQ(engine->pipeVariant(), kBase);
  EXPECT_EQ(firstProgress, QVector<double>{0.5});
  EXPECT_TRUE(secondProgress.isEmpty());
  EXPECT_FALSE(engine->hasLoadTask());
}

TEST_F(ModelLoad, LiveVariantPrefersACompleteLargeModelUnlessItIsBeingFetched) {
  EXPECT_EQ(engine->liveVariant(), kBase);
  test::installModel(kLarge);
  EXPECT_EQ(engine->liveVariant(), kLarge);
  AsyncGate<Unit> release;
  overrideModelDownload([release](QString, QString, FetchProgress, CancellationToken) -> QCoro::Task<void> {
    co_await release.wait();
  });
  // A fetch of the large model is in flight (its folder lost its configuration).
  QFile::remove(QDir(whisperModelFolder(kLarge)).filePath(QStringLiteral("config.json")));
  auto fetching = launch(WhisperModelFiles::fetchModel(kLarge, {}, 300));
  settle();
  test::installModel(kLarge);  // an older copy is complete again
  EXPECT_EQ(engine->liveVariant(), kBase);
  release.open(Unit{});
  settle(3100ms);
  EXPECT_EQ(engine->liveVariant(), kLarge);
}

TEST_F(ModelLoad, BaseFailingTwiceIsHealedOntoTheLargeModel) {
  LogCapture capture;
  test::installModel(kBase);
  test::installModel(kLarge);
  test::cutShort(QDir(whisperModelFolder(kBase)).filePath(QStringLiteral("model.safetensors")));
  // Make the base the live variant while the large model is busy being "fetched" is not
  // needed here: cachedLoad is asked for the base directly.
  recognizer.queueBuild(kBase, true, ScriptedRecognizer::Outcome::fail(QStringLiteral("weights unreadable")));
  recognizer.queueBuild(kBase, false, ScriptedRecognizer::Outcome::fail(QStringLiteral("weights unreadable")));
  recognizer.queueBuild(kBase, true, ScriptedRecognizer::Outcome::fail(QStringLiteral("weights unreadable")));
  recognizer.queueBuild(kBase, false, ScriptedRecognizer::Outcome::fail(QStringLiteral("weights unreadable")));
  auto loaded = launch(engine->cachedLoad(kBase));
  settle(1000ms);
  ASSERT_TRUE(loaded->done);
  ASSERT_FALSE(loaded->error) << loaded->errorText().toStdString();
  EXPECT_EQ(loaded->value->second, kLarge);
  // Only the damaged weights are gone; the whole files wait for the next download.
  EXPECT_FALSE(QFileInfo::exists(whisperModelFolder(kBase)));
  EXPECT_TRUE(QFileInfo::exists(QDir(ModelDownloader::stagingFolder(kBase)).filePath(QStringLiteral("config.json"))));
  EXPECT_FALSE(QFileInfo::exists(QDir(ModelDownloader::stagingFolder(kBase)).filePath(QStringLiteral("model.safetensors"))));
  EXPECT_TRUE(QFileInfo::exists(whisperTokenizerFolder(kBase)));
  EXPECT_TRUE(capture.contains(
      QStringLiteral("Cached model openai_whisper-base failed to load: weights unreadable — retrying once")));
  // Whether anything goes is said once it is judged, after the retry.
  EXPECT_FALSE(capture.contains(QStringLiteral("before deleting it")));
  EXPECT_TRUE(capture.contains(
      QStringLiteral("Cached model openai_whisper-base failed to load: weights unreadable — deleting it and re-fetching: "
                     "The speech model's model.safetensors is cut short or damaged.")));
  EXPECT_FALSE(coordinator.isLoading(kBase));
}

TEST_F(ModelLoad, LargeFailingTwiceIsDeletedAndTheBaseLoadsWhileTheDownloadIsAskedAgain) {
  test::installModel(kBase);
  test::installModel(kLarge);
  test::cutShort(QDir(whisperModelFolder(kLarge)).filePath(QStringLiteral("model.safetensors")));
  test::writeFile(QDir(whisperTokenizerFolder(kLarge)).filePath(QStringLiteral("tokenizer.json")), "{\"model\": ");
  for (int i = 0; i < 2; ++i) {
    recognizer.queueBuild(kLarge, true, ScriptedRecognizer::Outcome::fail(QStringLiteral("broken")));
    recognizer.queueBuild(kLarge, false, ScriptedRecognizer::Outcome::fail(QStringLiteral("broken")));
  }
  largeFetchInstalls = false;
  auto loaded = launch(engine->cachedLoad(kLarge));
  settle(1000ms);
  ASSERT_TRUE(loaded->done);
  ASSERT_FALSE(loaded->error) << loaded->errorText().toStdString();
  EXPECT_EQ(loaded->value->second, kBase);
  EXPECT_FALSE(QFileInfo::exists(whisperModelFolder(kLarge)));
  EXPECT_FALSE(QFileInfo::exists(QDir(whisperModelsFolder()).filePath(QStringLiteral("tokenizer.json"))));
  EXPECT_TRUE(whisperModelIsComplete(kBase));
  EXPECT_EQ(largeFetches, 1);  // the background download was asked to start again
}

TEST_F(ModelLoad, LargeFailingDuringItsFetchIsNotRetriedNorDeleted) {
  LogCapture capture;
  test::installModel(kBase);
  test::installModel(kLarge);
  AsyncGate<Unit> release;
  overrideModelDownload([release](QString, QString, FetchProgress, CancellationToken) -> QCoro::Task<void> {
    co_await release.wait();
  });
  QFile::remove(QDir(whisperModelFolder(kLarge)).filePath(QStringLiteral("config.json")));
  auto fetching = launch(WhisperModelFiles::fetchModel(kLarge, {}, 300));
  settle();
  recognizer.queueBuild(kLarge, true, ScriptedRecognizer::Outcome::fail(QStringLiteral("partial")));
  recognizer.queueBuild(kLarge, false, ScriptedRecognizer::Outcome::fail(QStringLiteral("partial")));
  auto loaded = launch(engine->cachedLoad(kLarge));
  settle(1000ms);
  ASSERT_TRUE(loaded->done);
  ASSERT_FALSE(loaded->error) << loaded->errorText().toStdString();
  EXPECT_EQ(loaded->value->second, kBase);
  EXPECT_EQ(recognizer.buildCount(kLarge), 2);  // one gpu and one ane attempt, no retry
  EXPECT_FALSE(capture.contains(QStringLiteral("retrying once")));
  EXPECT_TRUE(QFileInfo::exists(whisperModelFolder(kLarge)));
  release.open(Unit{});
  settle(3100ms);
}

TEST_F(ModelLoad, HealKeepsAModelThatLoadedFineMeanwhile) {
  LogCapture capture;
  test::installModel(kBase);
  // The slot of the base is held while the heal is requested, so the heal
  // judges it only after this build has succeeded.
  auto held = launch(coordinator.claimSlot(kBase, SlotPurpose::load));
  settle();
  auto heal = launch(healWhisperModel(kBase, kBase, {}));
  settle();
  coordinator.recordPipeline(kBase, PipeCompute::gpu, std::nullopt);  // a concurrent build worked
  settle();
  ASSERT_TRUE(heal->done);
  EXPECT_FALSE(heal->error) << heal->errorText().toStdString();
  EXPECT_TRUE(capture.contains(QStringLiteral("heal: openai_whisper-base loaded fine meanwhile, nothing deleted")));
  EXPECT_TRUE(whisperModelIsComplete(kBase));
  EXPECT_FALSE(coordinator.isLoading(kBase));
}

TEST_F(ModelLoad, FailedEnsureStillReleasesTheDeletedModelsSlot) {
  test::installModel(kBase);
  test::cutShort(QDir(whisperModelFolder(kBase)).filePath(QStringLiteral("model.safetensors")));
  test::writeFile(QDir(whisperTokenizerFolder(kBase)).filePath(QStringLiteral("tokenizer.json")), "<html>");
  // Nothing listens there: the tokenizer fetch of the ensure step fails at once.
  UserDefaults::standard().set(QStringLiteral("modelHubBaseURL"), QStringLiteral("http://127.0.0.1:1"));
  auto heal = launch(healWhisperModel(kBase, kBase, {}));
  for (QDeadlineTimer limit(std::chrono::seconds(90)); !heal->done && !limit.hasExpired();) QTest::qWait(10);
  UserDefaults::standard().remove(QStringLiteral("modelHubBaseURL"));
  ASSERT_TRUE(heal->done);
  EXPECT_TRUE(heal->failed());
  EXPECT_FALSE(coordinator.isLoading(kBase));
}

TEST_F(ModelLoad, ParakeetPreparedTwiceLoadsOnce) {
  int loads = 0;
  whisperEngineHooks().loadParakeet = [&loads]() -> QCoro::Task<std::shared_ptr<ParakeetModels>> {
    ++loads;
    co_return std::make_shared<ParakeetModels>();
  };
  auto first = launch(engine->prepare(MeetingEngine::parakeet));
  settle();
  auto second = launch(engine->prepare(MeetingEngine::parakeet));
  settle();
  EXPECT_TRUE(first->done && second->done);
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(engine->hasParakeetModels());
}

TEST_F(ModelLoad, VocabularyPromptIsEncodedOnceAndEmptyWithoutNames) {
  loadBase();
  EXPECT_EQ(engine->vocabularyPromptTokens(), std::nullopt);
  engine->setVocabulary({QStringLiteral("Dana"), QStringLiteral("Ishaan")});
  const auto tokens = engine->vocabularyPromptTokens();
  ASSERT_TRUE(tokens);
  // " The following names come up in this recording: Dana, Ishaan." word by word.
  EXPECT_EQ(tokens->size(), 10);
}

class Pipelines : public test::EngineFixture {};

TEST_F(Pipelines, GpuFailureFallsBackToAneAndDecidesIt) {
  resetGpuPipeFailedForTesting();
  recognizer.queueBuild(kBase, true, ScriptedRecognizer::Outcome::fail(QStringLiteral("no gpu")));
  auto claimed = launch(coordinator.claimSlot(kBase, SlotPurpose::load));
  settle();
  auto built = launch(engine->buildPipeline(kBase));
  settle();
  ASSERT_TRUE(built->done);
  EXPECT_FALSE(built->error);
  EXPECT_EQ(coordinator.decidedCompute(kBase), PipeCompute::ane);
  EXPECT_FALSE(engine->hasAneUpgrade());
  EXPECT_TRUE(gpuPipeFailed());
  EXPECT_FALSE(coordinator.isLoading(kBase));
}

TEST_F(Pipelines, BothBuildsFailingLeaveTheVariantUndecided) {
  recognizer.queueBuild(kBase, true, ScriptedRecognizer::Outcome::fail(QStringLiteral("no gpu")));
  recognizer.queueBuild(kBase, false, ScriptedRecognizer::Outcome::fail(QStringLiteral("no ane")));
  auto claimed = launch(coordinator.claimSlot(kBase, SlotPurpose::load));
  settle();
  auto built = launch(engine->buildPipeline(kBase));
  settle();
  EXPECT_EQ(built->errorText(), QStringLiteral("no ane"));
  EXPECT_EQ(coordinator.decidedCompute(kBase), std::nullopt);
  EXPECT_FALSE(coordinator.isLoading(kBase));
}

TEST_F(Pipelines, AnePipelineReplacesTheGpuOneOnceTheEngineIsIdle) {
  LogCapture capture;
  loadBase();
  EXPECT_TRUE(engine->hasAneUpgrade());
  auto processor = startCapture();
  settle(10000ms);  // quiet period passed, ane pipe built, the meeting keeps it waiting
  EXPECT_TRUE(engine->anePipe());
  const PipelineHandle gpuPipe = engine->pipe();
  auto stopped = launch(engine->stop());
  settle(3000ms);
  EXPECT_NE(engine->pipe(), gpuPipe);
  EXPECT_FALSE(engine->anePipe());
  EXPECT_TRUE(capture.contains(QStringLiteral("whisper pipe swapped gpu to ane openai_whisper-base after")));
  EXPECT_EQ(recognizer.builds.last().explicitPlacement, false);
}

TEST_F(Pipelines, AneBuildOfAnOldVariantIsDroppedAfterTheMoveToLarge) {
  LogCapture capture;
  loadBase();
  // The live pipeline moved on before the base's upgrade could be installed.
  engine->setPipe(engine->pipe(), kLarge);
  settle(5000ms);
  EXPECT_TRUE(capture.contains(QStringLiteral(
      "whisper ane build of openai_whisper-base dropped: the pipeline moved on to openai_whisper-large-v3-v20240930_turbo")));
  EXPECT_FALSE(engine->anePipe());
}

TEST_F(Pipelines, DecidedComputeBuildsDirectlyAndOnlyGpuSchedulesAnUpgrade) {
  coordinator.recordPipeline(kBase, PipeCompute::ane, std::nullopt);
  loadBase();
  EXPECT_FALSE(engine->hasAneUpgrade());
  EXPECT_EQ(recognizer.builds.size(), 1);
  EXPECT_FALSE(recognizer.builds[0].explicitPlacement);
}

// Our engines have one placement: the upgrade would load a second copy of
// the whole model for nothing.
TEST_F(Pipelines, ARecognizerWithOnePlacementGetsNoSecondCopy) {
  recognizer.secondPlacement = false;
  loadBase();
  EXPECT_FALSE(engine->hasAneUpgrade());
  settle(30000ms);
  EXPECT_FALSE(engine->anePipe());
  EXPECT_EQ(recognizer.buildCount(kBase), 1);
  PocketsphinxRecognizer standIn(pocketsphinxModelLocation());
  whisper::WhisperRecognizer ours(standIn);
  EXPECT_FALSE(ours.hasSecondPlacement());
  EXPECT_FALSE(standIn.hasSecondPlacement());
}

TEST_F(Pipelines, SecondGpuBuildCancelsThePendingUpgrade) {
  loadBase();
  const SharedTask<Unit> firstUpgrade = engine->aneUpgrade();
  auto claimed = launch(coordinator.claimSlot(kBase, SlotPurpose::load));
  settle();
  auto rebuilt = launch(engine->buildPipeline(kBase, PipeCompute::gpu));
  settle();
  EXPECT_TRUE(firstUpgrade.isCancelled());
  EXPECT_FALSE(engine->aneUpgrade() == firstUpgrade);
}

TEST_F(Pipelines, LargeSwapWaitsForIdleAndRebuildsAfterAMeetingInterrupts) {
  LogCapture capture;
  loadBase();
  settle(10000ms);  // let the base's upgrade settle first
  test::installModel(kLarge);
  auto processor = startCapture();
  auto swap = launch(engine->scheduleLargeSwap());
  settle(10000ms);
  EXPECT_EQ(engine->pipeVariant(), kBase);
  EXPECT_EQ(recognizer.buildCount(kLarge), 0);
  auto stopped = launch(engine->stop());
  settle(3000ms);
  ASSERT_TRUE(swap->done);
  EXPECT_EQ(engine->pipeVariant(), kLarge);
  EXPECT_TRUE(capture.contains(QStringLiteral("whisper pipe swapped small to large after")));
  EXPECT_EQ(coordinator.buildCount(kLarge), 1);

  auto again = launch(engine->scheduleLargeSwap());
  settle();
  EXPECT_TRUE(again->done);
  EXPECT_EQ(recognizer.buildCount(kLarge), 1);
}

TEST_F(Pipelines, PinningNeedsFourSecondsAndHappensOnce) {
  recognizer.languageHandler = [](const QVector<float>&) {
    return LanguageDetection{QStringLiteral("sv"), {{QStringLiteral("sv"), -0.05f}}};
  };
  loadBase();
  auto processor = startCapture();
  processor->recorded.mix = trackInMemory(QVector<float>(16000 * 3, 0.2f));
  auto tooShort = launch(engine->pinLanguageFromLiveAudio());
  settle();
  EXPECT_EQ(engine->pinnedLanguage(), std::nullopt);
  processor->recorded.mix = trackInMemory(QVector<float>(16000 * 60, 0.2f));
  auto pinned = launch(engine->pinLanguageFromLiveAudio());
  settle();
  EXPECT_EQ(engine->pinnedLanguage(), QStringLiteral("sv"));
  EXPECT_EQ(recognizer.languageDetections, QVector<qsizetype>{480000});
  auto again = launch(engine->pinLanguageFromLiveAudio());
  settle();
  EXPECT_EQ(recognizer.languageDetections.size(), 1);
}

}  // namespace
}  // namespace brevio
