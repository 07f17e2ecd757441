// The real recognizer end to end: synthetic speech through the pocketsphinx
// backend and the engine's final pass.
#include "EngineFixture.h"
#include "SpokenAudio.h"
#include "platform/core/UserDefaults.h"
#include "speech/whisper/SegmentFilter.h"

#include <QFileInfo>
#include <QTest>

namespace brevio {
namespace {

const QString kSentence = QStringLiteral("please call me tomorrow morning about the meeting");

class PocketsphinxFinalPass : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::canSpeak()) GTEST_SKIP() << "espeak-ng is not installed";
    if (!pocketsphinxModelLocation().isPresent()) GTEST_SKIP() << "the pocketsphinx-en-us model is not installed";
    QDir(whisperModelsFolder()).removeRecursively();
    ASSERT_TRUE(test::installStandIn(test::kBase));
    ModelLoadCoordinator::overrideShared(&coordinator);
    // Decided up front, so no background upgrade outlives the test.
    coordinator.recordPipeline(test::kBase, PipeCompute::ane, std::nullopt);
  }
  void TearDown() override { ModelLoadCoordinator::overrideShared(nullptr); }

  ModelLoadCoordinator coordinator;
};

TEST_F(PocketsphinxFinalPass, SlowSpeechComesBackWordForWordWithIncreasingTimes) {
  const auto spoken = test::speak(kSentence);
  ASSERT_TRUE(spoken) << "espeak-ng produced no audio";
  QVector<float> samples(16000, 0.0f);  // a second of silence before the speech
  samples += *spoken;
  samples += QVector<float>(16000, 0.0f);

  WhisperEngine engine;
  auto pass = test::launch(engine.runFinalPass(samples, false, MeetingEngine::whisper, false));
  for (int i = 0; i < 3000 && !pass->done; ++i) QTest::qWait(10);
  ASSERT_TRUE(pass->done) << "the final pass did not finish within 30 s";
  ASSERT_FALSE(pass->error) << pass->errorText().toStdString();
  const auto results = dropNonSpeechSegments(*pass->value, std::nullopt);

  QStringList heard;
  double previousStart = -1;
  for (const TranscriptionResult& result : results) {
    EXPECT_EQ(result.language, QStringLiteral("en"));
    for (const RecognizedSegment& segment : result.segments) {
      for (const RecognizedWord& word : segment.words) {
        EXPECT_GT(word.start, previousStart) << word.word.toStdString();
        EXPECT_GE(word.end, word.start);
        previousStart = word.start;
        heard << word.word.toLower();
      }
    }
  }
  const QStringList expected = kSentence.split(u' ');
  int found = 0;
  for (const QString& word : expected)
    if (heard.contains(word)) ++found;
  EXPECT_GE(found * 2, expected.size()) << "heard: " << heard.join(u' ').toStdString();
  ASSERT_FALSE(heard.isEmpty());
  EXPECT_GT(previousStart, 0.9);  // the leading second of silence is not mistaken for speech
}

// A fresh machine: no model was downloaded or shipped, and no network.
TEST(PocketsphinxFreshMachine, BaseVariantLoadsFromTheSystemModelAndHearsSpeech) {
  if (!test::canSpeak()) GTEST_SKIP() << "espeak-ng is not installed";
  if (!pocketsphinxModelLocation().isPresent()) GTEST_SKIP() << "the pocketsphinx-en-us model is not installed";
  QDir(whisperModelsFolder()).removeRecursively();
  setShippedModelsFolderForTesting(test::makeTempFolder(QStringLiteral("nothing-bundled")));
  UserDefaults::standard().set(QStringLiteral("modelHubBaseURL"), QStringLiteral("http://127.0.0.1:9"));
  ModelLoadCoordinator coordinator;
  ModelLoadCoordinator::overrideShared(&coordinator);
  coordinator.recordPipeline(test::kBase, PipeCompute::ane, std::nullopt);

  WhisperEngine engine;
  auto load = test::launch(engine.loadModel({}));
  for (int i = 0; i < 3000 && !load->done; ++i) QTest::qWait(10);
  ASSERT_TRUE(load->done);
  EXPECT_FALSE(load->error) << load->errorText().toStdString();
  EXPECT_TRUE(holdsPocketsphinxModel(whisperModelFolder(test::kBase)));

  const auto spoken = test::speak(kSentence);
  ASSERT_TRUE(spoken);
  auto pass = test::launch(engine.runFinalPass(*spoken, false, MeetingEngine::whisper, false));
  for (int i = 0; i < 3000 && !pass->done; ++i) QTest::qWait(10);
  ASSERT_TRUE(pass->done);
  ASSERT_FALSE(pass->error) << pass->errorText().toStdString();
  QString heard;
  for (const TranscriptionResult& result : *pass->value) heard += result.text.toLower();
  EXPECT_TRUE(heard.contains(QStringLiteral("meeting")) || heard.contains(QStringLiteral("morning")))
      << heard.toStdString();

  ModelLoadCoordinator::overrideShared(nullptr);
  UserDefaults::standard().remove(QStringLiteral("modelHubBaseURL"));
  setShippedModelsFolderForTesting(std::nullopt);
}

class NoAudioYet final : public RecognizerAudioSource {
 public:
  qint64 sampleCount() const override { return 0; }
  QVector<float> samples(qint64, qint64) const override { return {}; }
};

// Live transcription starts while a recording starts, on the thread that
// runs the interface; the model's tens of megabytes load elsewhere, so the
// call returns before the transcriber says it is listening.
TEST(PocketsphinxStreaming, StartingLoadsTheModelAwayFromTheCallersThread) {
  const PocketsphinxModel model = pocketsphinxModelLocation();
  if (!model.isPresent()) GTEST_SKIP() << "the pocketsphinx-en-us model is not installed";
  PocketsphinxRecognizer recognizer(model);
  PipelineConfig config;
  config.variant = test::kBase;
  config.modelFolder = QFileInfo(model.languageModel).absolutePath();
  auto built = test::launch(recognizer.buildPipeline(config));
  for (int i = 0; i < 3000 && !built->done; ++i) QTest::qWait(10);
  ASSERT_TRUE(built->done && built->value) << built->errorText().toStdString();

  int listening = 0;
  auto streamer = (*built->value)->makeStreamingTranscriber(
      std::make_shared<NoAudioYet>(), DecodingOptions{}, StreamingParameters{},
      [&](const StreamingState&, const StreamingState& current) { listening += current.isRecording ? 1 : 0; });
  auto running = test::launch(streamer->startStreamTranscription());
  EXPECT_EQ(listening, 0) << "the model was loaded on the caller's thread before the call returned";
  for (int i = 0; i < 3000 && listening == 0; ++i) QTest::qWait(10);
  EXPECT_EQ(listening, 1);
  streamer->stop();
  for (int i = 0; i < 300 && !running->done; ++i) QTest::qWait(10);
  EXPECT_TRUE(running->done && !running->error) << running->errorText().toStdString();
}

}  // namespace
}  // namespace brevio
