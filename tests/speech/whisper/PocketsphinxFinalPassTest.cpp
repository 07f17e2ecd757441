// The real recognizer end to end: synthetic speech through the pocketsphinx
// backend and the engine's final pass.
#include "EngineFixture.h"
#include "SpokenAudio.h"
#include "support/ArrivingCapture.h"
#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/PocketsphinxDecoder.h"
#include "platform/speech/PocketsphinxRecognizer.h"
#include "speech/whisper/SegmentFilter.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QMutex>
#include <QTest>

#include <functional>

namespace brevio {
namespace {

const QString kSentence = QStringLiteral("please call me tomorrow morning about the meeting");

class PocketsphinxFinalPass : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = test::standInSpeechMissing(); !missing.empty()) FAIL() << missing;
    ASSERT_TRUE(test::useStandInAsBase(coordinator));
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
  auto pass = test::launch(engine.runFinalPass(trackInMemory(samples), false, MeetingEngine::whisper));
  for (QDeadlineTimer limit(std::chrono::seconds(90)); !pass->done && !limit.hasExpired();) QTest::qWait(10);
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

// Stretches of speech are decoded side by side; the result must be the one a
// single decoder gives, in the recording's order. A decoder's noise estimate
// carries over from the stretches it decoded before, so times may move by a
// few 10 ms frames; the words may not.
TEST(PocketsphinxBackend, DecodingOnSeveralCoresGivesWhatOneCoreGives) {
  if (const std::string missing = test::standInSpeechMissing(); !missing.empty()) FAIL() << missing;
  const PocketsphinxModel model = pocketsphinxModelLocation();
  ASSERT_TRUE(model.isPresent()) << test::standInSpeechMissing();
  QVector<float> samples;
  for (const char* sentence : {"please call me tomorrow morning", "we should ship the new version on friday",
                               "the budget is due next week"}) {
    const auto spoken = test::speak(QString::fromLatin1(sentence));
    ASSERT_TRUE(spoken) << "espeak-ng produced no audio";
    samples += QVector<float>(24000, 0.0f);  // a pause of a second and a half between sentences
    samples += *spoken;
  }
  PipelineConfig config;
  config.variant = QStringLiteral("openai_whisper-base");
  config.modelFolder = QFileInfo(model.dictionary).absolutePath();
  PocketsphinxRecognizer backend(model);
  const PipelineHandle pipeline = QCoro::waitFor(backend.buildPipeline(config));
  auto decode = [&](int workers) {
    DecodingOptions options;
    options.wordTimestamps = true;
    options.concurrentWorkerCount = workers;
    return QCoro::waitFor(pipeline->transcribe(samples, options)).value(0).segments;
  };
  const QVector<RecognizedSegment> alone = decode(1);
  const QVector<RecognizedSegment> together = decode(3);
  ASSERT_GE(alone.size(), 3);
  ASSERT_EQ(together.size(), alone.size());
  for (qsizetype i = 0; i < alone.size(); ++i) {
    EXPECT_EQ(together[i].id, i);
    EXPECT_EQ(together[i].text, alone[i].text) << "segment " << i;
    EXPECT_NEAR(together[i].start, alone[i].start, 0.05) << "segment " << i;
    EXPECT_NEAR(together[i].end, alone[i].end, 0.05) << "segment " << i;
  }
  EXPECT_DOUBLE_EQ(pipeline->progressFraction(), 1.0);
}

// Speech that never pauses still comes out as confirmed text while it runs:
// the live recognizer closes an utterance at 30 s, which also keeps the
// decoder from holding every hypothesis of the whole meeting.
// Each worker of a final pass loads a decoder of its own, about a hundred
// megabytes, and took a core of its own whatever else the machine ran.
TEST(PocketsphinxFinalPassWorkers, FitTheFreeCoresTheStretchesAndTheMemory) {
  constexpr long long kPlenty = 64LL * 1000 * 1000 * 1000;
  struct Row {
    const char* what;
    std::optional<int> asked;
    int fitting;
    qsizetype stretches;
    long long room;
    int expected;
  };
  const Row rows[] = {
      {"the cores that are free", std::nullopt, 8, 40, kPlenty, 8},
      {"no more than the stretches", std::nullopt, 8, 3, kPlenty, 3},
      {"as many as asked", 2, 8, 40, kPlenty, 2},
      {"a quarter of the memory room, beside the first decoder", std::nullopt, 15, 40, 1000LL * 1000 * 1000, 3},
      {"one however little memory is free", std::nullopt, 15, 40, 0, 1},
      {"one for no stretch", std::nullopt, 15, 0, kPlenty, 1},
  };
  for (const Row& row : rows)
    EXPECT_EQ(pocketsphinx::finalPassWorkers(row.asked, row.fitting, row.stretches, row.room), row.expected) << row.what;
}

TEST(PocketsphinxBackend, SpeechWithoutPausesIsConfirmedEveryThirtySeconds) {
  if (const std::string missing = test::standInSpeechMissing(); !missing.empty()) FAIL() << missing;
  const PocketsphinxModel model = pocketsphinxModelLocation();
  ASSERT_TRUE(model.isPresent()) << test::standInSpeechMissing();
  const auto spoken = test::speak(QStringLiteral("we should ship the new version on friday and review the budget"), 170);
  ASSERT_TRUE(spoken) << "espeak-ng produced no audio";

  ScopedVirtualClock clock;
  PipelineConfig config;
  config.variant = QStringLiteral("openai_whisper-base");
  config.modelFolder = QFileInfo(model.dictionary).absolutePath();
  PocketsphinxRecognizer backend(model);
  const PipelineHandle pipeline = QCoro::waitFor(backend.buildPipeline(config));
  auto source = std::make_shared<test::ArrivingCapture>();
  int updates = 0;
  QVector<RecognizedSegment> confirmed;
  auto transcriber = pipeline->makeStreamingTranscriber(source, DecodingOptions{}, StreamingParameters{},
                                                        [&](const StreamingState&, const StreamingState& now) {
                                                          ++updates;
                                                          confirmed = now.confirmedSegments;
                                                        });
  auto running = transcriber->startStreamTranscription();
  // Each wait is for the recognizer's next update however slowly a busy
  // machine decodes: closing 30 s of speech alone takes it seconds of CPU.
  // The bound only tells a recognizer that stopped.
  constexpr int kStalledMs = 120000;
  ASSERT_TRUE(QTest::qWaitFor([&] { return updates > 0; }, kStalledMs)) << "the recognizer never started listening";
  qsizetype at = 0;
  for (int step = 0; step < 2 * 40; ++step) {  // 40 s of speech, half a second at a time
    QVector<float> half;
    while (half.size() < 8000) {
      const qsizetype n = std::min<qsizetype>(8000 - half.size(), spoken->size() - at);
      half += spoken->mid(at, n);
      at = (at + n) % spoken->size();
    }
    source->append(half);
    const int before = updates;
    clock->advance(Milliseconds(500));
    ASSERT_TRUE(QTest::qWaitFor([&] { return updates > before; }, kStalledMs))
        << "the recognizer stalled at " << step / 2.0 << " s";
  }
  ASSERT_GE(confirmed.size(), 1) << "continuous speech was never confirmed";
  for (const RecognizedSegment& segment : confirmed) EXPECT_LE(segment.end - segment.start, 30.5);
  transcriber->stop();
  clock->advance(Milliseconds(500));
  QCoro::waitFor(std::move(running));
}

// A fresh machine: no model was downloaded or shipped, and no network.
TEST(PocketsphinxFreshMachine, BaseVariantLoadsFromTheSystemModelAndHearsSpeech) {
  if (const std::string missing = test::standInSpeechMissing(); !missing.empty()) FAIL() << missing;
  ASSERT_TRUE(pocketsphinxModelLocation().isPresent()) << test::standInSpeechMissing();
  QDir(whisperModelsFolder()).removeRecursively();
  setShippedModelsFolderForTesting(test::makeTempFolder(QStringLiteral("nothing-bundled")));
  UserDefaults::standard().set(QStringLiteral("modelHubBaseURL"), QStringLiteral("http://127.0.0.1:9"));
  ModelLoadCoordinator coordinator;
  ModelLoadCoordinator::overrideShared(&coordinator);
  coordinator.recordPipeline(test::kBase, PipeCompute::ane, std::nullopt);

  WhisperEngine engine;
  auto load = test::launch(engine.loadModel({}));
  for (QDeadlineTimer limit(std::chrono::seconds(90)); !load->done && !limit.hasExpired();) QTest::qWait(10);
  ASSERT_TRUE(load->done);
  EXPECT_FALSE(load->error) << load->errorText().toStdString();
  EXPECT_TRUE(holdsPocketsphinxModel(whisperModelFolder(test::kBase)));

  const auto spoken = test::speak(kSentence);
  ASSERT_TRUE(spoken);
  auto pass = test::launch(engine.runFinalPass(trackInMemory(*spoken), false, MeetingEngine::whisper));
  for (QDeadlineTimer limit(std::chrono::seconds(90)); !pass->done && !limit.hasExpired();) QTest::qWait(10);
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
  ASSERT_TRUE(model.isPresent()) << test::standInSpeechMissing();
  PocketsphinxRecognizer recognizer(model);
  PipelineConfig config;
  config.variant = test::kBase;
  config.modelFolder = QFileInfo(model.languageModel).absolutePath();
  auto built = test::launch(recognizer.buildPipeline(config));
  for (QDeadlineTimer limit(std::chrono::seconds(90)); !built->done && !limit.hasExpired();) QTest::qWait(10);
  ASSERT_TRUE(built->done && built->value) << built->errorText().toStdString();

  int listening = 0;
  auto streamer = (*built->value)->makeStreamingTranscriber(
      std::make_shared<NoAudioYet>(), DecodingOptions{}, StreamingParameters{},
      [&](const StreamingState&, const StreamingState& current) { listening += current.isRecording ? 1 : 0; });
  auto running = test::launch(streamer->startStreamTranscription());
  EXPECT_EQ(listening, 0) << "the model was loaded on the caller's thread before the call returned";
  for (QDeadlineTimer limit(std::chrono::seconds(90)); listening == 0 && !limit.hasExpired();) QTest::qWait(10);
  EXPECT_EQ(listening, 1);
  streamer->stop();
  for (QDeadlineTimer limit(std::chrono::seconds(90)); !running->done && !limit.hasExpired();) QTest::qWait(10);
  EXPECT_TRUE(running->done && !running->error) << running->errorText().toStdString();
}

// The live loop starts a new window every few seconds on the same capture;
// its segments carry the capture's times, which is where the speaker labels
// look up who was loudest. Counting from the window's start pointed them at
// the capture's first seconds, and the user's speech read as "Others".
TEST(PocketsphinxStreaming, SegmentTimesCountFromTheCapturesStart) {
  if (const std::string missing = test::standInSpeechMissing(); !missing.empty()) FAIL() << missing;
  const PocketsphinxModel model = pocketsphinxModelLocation();
  ASSERT_TRUE(model.isPresent()) << test::standInSpeechMissing();
  const auto spoken = test::speak(kSentence);
  ASSERT_TRUE(spoken);
  PocketsphinxRecognizer recognizer(model);
  PipelineConfig config;
  config.variant = test::kBase;
  config.modelFolder = QFileInfo(model.languageModel).absolutePath();
  auto built = test::launch(recognizer.buildPipeline(config));
  for (QDeadlineTimer limit(std::chrono::seconds(90)); !built->done && !limit.hasExpired();) QTest::qWait(10);
  ASSERT_TRUE(built->done && built->value) << built->errorText().toStdString();

  const double windowStart = 20.0;  // seconds the capture ran before this window
  auto capture = std::make_shared<test::ArrivingCapture>(QVector<float>(int(windowStart * 16000), 0.0f));
  QMutex lock;
  bool listening = false;
  QVector<RecognizedSegment> confirmed;
  auto streamer = (*built->value)->makeStreamingTranscriber(
      capture, DecodingOptions{}, StreamingParameters{}, [&](const StreamingState&, const StreamingState& current) {
        QMutexLocker locked(&lock);
        listening = listening || current.isRecording;
        // Finished utterances, and the one still being heard: both carry
        // the times the speaker labels look up.
        if (!current.confirmedSegments.isEmpty() || !current.unconfirmedSegments.isEmpty())
          confirmed = current.confirmedSegments + current.unconfirmedSegments;
      });
  auto running = test::launch(streamer->startStreamTranscription());
  const auto isListening = [&] {
    QMutexLocker locked(&lock);
    return listening;
  };
  // Generous: a busy machine loads the model slowly.
  QElapsedTimer waited;
  waited.start();
  while (!isListening() && waited.elapsed() < 120000) QTest::qWait(20);
  ASSERT_TRUE(isListening());
  capture->append(QVector<float>(16000, 0.0f));
  capture->append(*spoken);
  capture->append(QVector<float>(3 * 16000, 0.0f));
  const auto heard = [&] {
    QMutexLocker locked(&lock);
    return confirmed;
  };
  waited.restart();
  while (heard().isEmpty() && waited.elapsed() < 120000) QTest::qWait(20);
  streamer->stop();
  for (QDeadlineTimer limit(std::chrono::seconds(90)); !running->done && !limit.hasExpired();) QTest::qWait(10);
  const QVector<RecognizedSegment> segments = heard();
  ASSERT_FALSE(segments.isEmpty()) << "nothing was recognised";
  const double speechEnd = windowStart + 4.0 + double(spoken->size()) / 16000.0;  // the trailing silence too
  for (const RecognizedSegment& segment : segments) {
    EXPECT_GE(segment.start, windowStart + 0.5) << segment.text.toStdString();
    EXPECT_LE(segment.end, speechEnd + 1.0) << segment.text.toStdString();
  }
}

// One live window after another on the same capture, as a meeting runs
// them; the first is stopped in the middle of a sentence. The decoder it
// leaves behind serves the next window, which hears the sentence at its own
// time; the final pass afterwards still hears it too.
TEST(PocketsphinxStreaming, AWindowStoppedMidSentenceLeavesItsDecoderReadyForTheNext) {
  if (const std::string missing = test::standInSpeechMissing(); !missing.empty()) FAIL() << missing;
  const PocketsphinxModel model = pocketsphinxModelLocation();
  ASSERT_TRUE(model.isPresent()) << test::standInSpeechMissing();
  const auto spoken = test::speak(kSentence);
  ASSERT_TRUE(spoken);
  PocketsphinxRecognizer recognizer(model);
  PipelineConfig config;
  config.variant = test::kBase;
  config.modelFolder = QFileInfo(model.languageModel).absolutePath();
  auto built = test::launch(recognizer.buildPipeline(config));
  for (QDeadlineTimer limit(std::chrono::seconds(90)); !built->done && !limit.hasExpired();) QTest::qWait(10);
  ASSERT_TRUE(built->done && built->value) << built->errorText().toStdString();
  const PipelineHandle pipeline = *built->value;

  auto capture = std::make_shared<test::ArrivingCapture>(QVector<float>(16000, 0.0f));
  // Runs one live window until `done` says so; what it heard, finished or not.
  const auto runWindow = [&](const std::function<bool(const QVector<RecognizedSegment>&)>& done,
                             const std::function<void()>& onListening) {
    QMutex lock;
    bool listening = false;
    QVector<RecognizedSegment> heard;
    auto streamer = pipeline->makeStreamingTranscriber(
        capture, DecodingOptions{}, StreamingParameters{}, [&](const StreamingState&, const StreamingState& current) {
          QMutexLocker locked(&lock);
          listening = listening || current.isRecording;
          heard = current.confirmedSegments + current.unconfirmedSegments;
        });
    auto running = test::launch(streamer->startStreamTranscription());
    const auto snapshot = [&] {
      QMutexLocker locked(&lock);
      return std::make_pair(listening, heard);
    };
    QElapsedTimer waited;
    waited.start();
    while (!snapshot().first && waited.elapsed() < 120000) QTest::qWait(20);
    onListening();
    waited.restart();
    while (!done(snapshot().second) && waited.elapsed() < 120000) QTest::qWait(20);
    streamer->stop();
    for (QDeadlineTimer limit(std::chrono::seconds(90)); !running->done && !limit.hasExpired();) QTest::qWait(10);
    EXPECT_TRUE(running->done && !running->error) << running->errorText().toStdString();
    return snapshot().second;
  };

  const qsizetype half = spoken->size() / 2;
  const QVector<RecognizedSegment> first =
      runWindow([](const QVector<RecognizedSegment>& heard) { return !heard.isEmpty(); },
                [&] { capture->append(spoken->mid(0, half)); });
  EXPECT_FALSE(first.isEmpty()) << "the first window heard nothing of the half sentence";

  const double secondStart = double(capture->sampleCount()) / 16000.0 + 1.0;
  // The live decoder hears the sentence less well than the final pass; its
  // middle words come through.
  const auto heardTomorrow = [](const QVector<RecognizedSegment>& heard) {
    for (const RecognizedSegment& segment : heard)
      if (segment.text.contains(QStringLiteral("tomorrow"))) return true;
    return false;
  };
  const QVector<RecognizedSegment> second = runWindow(heardTomorrow, [&] {
    capture->append(QVector<float>(16000, 0.0f));
    capture->append(*spoken);
    capture->append(QVector<float>(3 * 16000, 0.0f));
  });
  QStringList secondText;
  for (const RecognizedSegment& segment : second) secondText << segment.text;
  ASSERT_TRUE(heardTomorrow(second)) << "the second window heard: " << secondText.join(u'|').toStdString();
  // The decoder numbers its frames on from the first window; the second
  // window's words still lie where the sentence was spoken, which is where
  // the speaker labels look them up.
  const double speechEnd = secondStart + double(spoken->size()) / 16000.0;
  for (const RecognizedSegment& segment : second) {
    EXPECT_GE(segment.start, secondStart - 0.5) << segment.text.toStdString();
    EXPECT_LE(segment.end, speechEnd + 0.5) << segment.text.toStdString();
  }

  DecodingOptions options;
  auto pass = test::launch(pipeline->transcribe(*spoken, options));
  for (QDeadlineTimer limit(std::chrono::seconds(90)); !pass->done && !limit.hasExpired();) QTest::qWait(10);
  ASSERT_TRUE(pass->done && pass->value) << pass->errorText().toStdString();
  ASSERT_FALSE(pass->value->isEmpty());
  EXPECT_TRUE(pass->value->first().text.contains(QStringLiteral("tomorrow")))
      << pass->value->first().text.toStdString();
}

}  // namespace
}  // namespace brevio
