#include "audio/AudioStartError.h"
#include "EngineFixture.h"
#include "recording/CaptureLease.h"
#include "speech/whisper/WhisperErrors.h"

namespace brevio {
namespace {

using namespace std::chrono_literals;
using test::EngineFixture;
using test::launch;

class CaptureAndStop : public EngineFixture {};

TEST_F(CaptureAndStop, SecondStartWhileCapturingIsRefused) {
  const int leasesBefore = CaptureLease::outstanding();
  auto processor = startCapture();
  ASSERT_TRUE(processor);
  EXPECT_TRUE(engine->hasProcessor());
  EXPECT_EQ(CaptureLease::outstanding(), leasesBefore + 1);
  auto second = launch(engine->beginCapture(nullptr, true, {}, MeetingEngine::whisper, {}, {}));
  settle();
  EXPECT_TRUE(second->failedWith<CaptureAlreadyActive>());
  EXPECT_EQ(processors.size(), 1);
  auto stopped = launch(engine->stop());
  settle();
  ASSERT_TRUE(stopped->done);
  EXPECT_EQ(CaptureLease::outstanding(), leasesBefore);
}

TEST_F(CaptureAndStop, StopWhileWaitingForThePreRollDeviceSupersedesTheStart) {
  AsyncGate<Unit> deviceReleased;
  whisperEngineHooks().waitForPreRollDevice = [deviceReleased]() -> QCoro::Task<void> {
    co_await deviceReleased.wait();
  };
  const int leasesBefore = CaptureLease::outstanding();
  auto start = launch(engine->beginCapture(nullptr, true, {}, MeetingEngine::whisper, {}, {}));
  settle();
  EXPECT_FALSE(start->done);
  auto stopped = launch(engine->stop());
  settle();
  deviceReleased.open(Unit{});
  settle();
  EXPECT_TRUE(start->failedWith<CaptureSuperseded>());
  EXPECT_FALSE(engine->hasProcessor());
  EXPECT_TRUE(processors.isEmpty());
  EXPECT_EQ(CaptureLease::outstanding(), leasesBefore);
}

TEST_F(CaptureAndStop, ProcessorStartFinishingAfterAStopIsStoppedAgain) {
  AsyncGate<Unit> microphoneUp;
  prepareProcessor = [microphoneUp](test::FakeCaptureProcessor& processor) { processor.startGate = microphoneUp; };
  const int leasesBefore = CaptureLease::outstanding();
  auto start = launch(engine->beginCapture(nullptr, true, {}, MeetingEngine::whisper, {}, {}));
  settle();
  ASSERT_EQ(processors.size(), 1);
  auto stopped = launch(engine->stop());
  settle();
  EXPECT_TRUE(processors[0]->abandonFlag->raised.load());
  microphoneUp.open(Unit{});
  settle();
  EXPECT_TRUE(start->failedWith<CaptureSuperseded>());
  EXPECT_EQ(processors[0]->stopCalls, 1);
  EXPECT_FALSE(engine->hasProcessor());
  EXPECT_EQ(CaptureLease::outstanding(), leasesBefore);
}

TEST_F(CaptureAndStop, MicrophoneStartFailurePassesThroughAndReleasesTheLease) {
  prepareProcessor = [](test::FakeCaptureProcessor& processor) {
    processor.startError = QStringLiteral("The microphone is in use by another app.");
  };
  const int leasesBefore = CaptureLease::outstanding();
  auto start = launch(engine->beginCapture(nullptr, true, {}, MeetingEngine::whisper, {}, {}));
  settle();
  EXPECT_EQ(start->errorText(), QStringLiteral("The microphone is in use by another app."));
  EXPECT_EQ(CaptureLease::outstanding(), leasesBefore);
  EXPECT_FALSE(engine->hasProcessor());
}

TEST_F(CaptureAndStop, StopWithoutCaptureReturnsEmptyTracksAndBumpsTheGeneration) {
  const qint64 generation = engine->captureGeneration();
  auto stopped = launch(engine->stop());
  settle();
  ASSERT_TRUE(stopped->done);
  EXPECT_TRUE(stopped->value->mix->empty());
  EXPECT_FALSE(engine->stopDeadlineExpired());
  EXPECT_EQ(engine->captureGeneration(), generation + 1);
  EXPECT_EQ(engine->stopsBeforeTheClaim(), 0);
}

TEST_F(CaptureAndStop, PromptAudioEngineStopGivesTheTeardownTracks) {
  auto processor = startCapture();
  processor->recorded.mix = trackInMemory(QVector<float>(1600, 0.25f));
  processor->abandoned.mix = trackInMemory(QVector<float>(5, 0.5f));
  const int leasesBefore = CaptureLease::outstanding();
  auto stopped = launch(engine->stop());
  settle();
  ASSERT_TRUE(stopped->done);
  EXPECT_EQ(stopped->value->mix->size(), 1600);
  EXPECT_FALSE(engine->stopDeadlineExpired());
  EXPECT_EQ(processor->abandonCalls, 0);
  EXPECT_EQ(CaptureLease::outstanding(), leasesBefore - 1);  // released before the stop returned
}

TEST_F(CaptureAndStop, AudioEngineHangingPastTheDeadlineIsClosedWithoutIt) {
  prepareProcessor = [](test::FakeCaptureProcessor& processor) { processor.stopDelay = 7000ms; };
  auto processor = startCapture();
  processor->recorded.mix = trackInMemory(QVector<float>(1600, 0.25f));
  processor->abandoned.mix = trackInMemory(QVector<float>(800, 0.5f));
  const int leasesDuring = CaptureLease::outstanding();
  LogCapture capture;
  auto stopped = launch(engine->stop());
  settle(4900ms);
  EXPECT_FALSE(stopped->done);
  settle(200ms);
  ASSERT_TRUE(stopped->done);
  EXPECT_EQ(stopped->value->mix->size(), 800);  // the abandon operation's tracks
  EXPECT_TRUE(engine->stopDeadlineExpired());
  EXPECT_EQ(processor->abandonCalls, 1);
  EXPECT_TRUE(capture.contains(QStringLiteral("did not confirm the stop within 5 s")));
  EXPECT_EQ(CaptureLease::outstanding(), leasesDuring);  // the lease waits for the audio engine
  settle(2000ms);
  EXPECT_TRUE(processor->completionCalled);
  EXPECT_EQ(CaptureLease::outstanding(), leasesDuring - 1);
}

TEST_F(CaptureAndStop, StartWhileAStopHasNotClaimedItsProcessor) {
  loadBase();
  // A pre-roll seed whose transcription hangs keeps the old live loop, and
  // with it the stop's teardown, from reaching the processor's claim.
  prepareProcessor = [](test::FakeCaptureProcessor& processor) { processor.preRollMix = QVector<float>(32000, 0.1f); };
  startCapture();
  recognizer.queueTranscription(ScriptedRecognizer::Outcome::hangs());
  auto stream = engine->startLive();
  settle();
  auto stopped = launch(engine->stop());
  settle(5100ms);
  ASSERT_TRUE(stopped->done);
  ASSERT_EQ(engine->stopsBeforeTheClaim(), 1);
  prepareProcessor = {};

  abandonedEngines = 1;
  auto stuck = launch(engine->beginCapture(nullptr, true, {}, MeetingEngine::whisper, {}, {}));
  settle();
  EXPECT_EQ(stuck->errorText(),
            QStringLiteral("The microphone is still stuck from the last recording. Quit and reopen Tavlin to record again."));
  ASSERT_TRUE(stuck->failedWith<AudioStartError>());
  try {
    std::rethrow_exception(stuck->error);
  } catch (const AudioStartError& error) {
    EXPECT_FALSE(error.isTransient());
    EXPECT_EQ(error.technical(), QStringLiteral("the last stop ran past its deadline and has not let go"));
  }
  abandonedEngines = 0;
  auto closing = launch(engine->beginCapture(nullptr, true, {}, MeetingEngine::whisper, {}, {}));
  settle();
  EXPECT_TRUE(closing->failedWith<CaptureAlreadyActive>());
  EXPECT_EQ(processors.size(), 1);
}

}  // namespace
}  // namespace brevio
