#include "audio/FakeAudio.h"
#include "SpeechTestSupport.h"
#include "audio/AudioInputDevices.h"
#include "audio/AudioStartError.h"
#include "audio/MixedAudioProcessor.h"
#include "speech/whisper/MixedCaptureProcessor.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>

#include <gtest/gtest.h>

namespace brevio {
namespace {

class MixedCapture : public testing::Test {
 protected:
  void SetUp() override {
    auto directory = std::make_shared<test::FakeDirectory>();
    directory->list = {test::FakeDirectory::source(7, QStringLiteral("usb_mic"))};
    directory->defaultName = QStringLiteral("usb_mic");
    AudioInputDevices::setDirectory(directory);
    engine = std::make_shared<test::FakeEngine>();
    MixedAudioProcessor::Dependencies deps;
    deps.makeEngine = [engine = engine] { return engine; };
    deps.watchDefaultInput = [](std::function<void()>) { return 1; };
    deps.unwatchDefaultInput = [](int) {};
    mixer = MixedAudioProcessor::make(std::move(deps));
    processor = std::make_shared<MixedCaptureProcessor>(mixer);
  }
  void TearDown() override {
    waitFor([] { return MixedAudioProcessor::outstandingShutdowns() == 0; });
    AudioInputDevices::setDirectory(nullptr);
  }

  static void waitFor(const std::function<bool()>& condition) {
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < 90000) QCoreApplication::processEvents();
  }

  std::shared_ptr<test::Outcome<Unit>> start(std::shared_ptr<AbandonFlag> abandon) {
    auto started = test::launch(processor->startLive(false, std::move(abandon)));
    waitFor([&] { return started->done; });
    return started;
  }

  // One second of a 48 kHz stereo microphone at a steady level.
  void deliverOneSecond() {
    const qsizetype before = processor->tracks().mix->size();
    std::vector<float> block(4800 * 2, 0.25f);
    for (int i = 0; i < 10; ++i) engine->deliver(block);
    waitFor([&] { return processor->tracks().mix->size() >= before + 15000; });
  }

  std::shared_ptr<test::FakeEngine> engine;
  std::shared_ptr<MixedAudioProcessor> mixer;
  std::shared_ptr<MixedCaptureProcessor> processor;
};

TEST_F(MixedCapture, TheEnginesAbandonFlagReachesTheMixersStart) {
  auto abandon = std::make_shared<AbandonFlag>();
  abandon->raised = true;
  auto started = start(abandon);
  ASSERT_TRUE(started->failedWith<AudioStartError>());
  EXPECT_EQ(started->errorText(), QStringLiteral("This recording has already ended."));
  EXPECT_EQ(engine->starts.load(), 0);
}

TEST_F(MixedCapture, CapturedAudioReachesTheRecognizerAndTheTracks) {
  processor->setPreRoll(std::pair{QVector<float>(16000, 0.1f), QVector<float>(16000, 0.0f)});
  auto started = start(std::make_shared<AbandonFlag>());
  ASSERT_TRUE(started->done);
  ASSERT_FALSE(started->error) << started->errorText().toStdString();
  EXPECT_EQ(processor->preRollMixSize(), 16000);
  EXPECT_EQ(processor->takePreRollMix().size(), 16000);
  EXPECT_EQ(processor->takePreRollMix().size(), 0);  // handed over once
  EXPECT_EQ(processor->preRollMixSize(), 0);

  deliverOneSecond();
  auto source = processor->audioSource();
  const qint64 count = source->sampleCount();
  EXPECT_GE(count, 15000);
  const QVector<float> tail = source->samples(count - 100, count + 100);
  ASSERT_EQ(tail.size(), 100);
  EXPECT_NEAR(tail.last(), 0.25f, 0.01f);

  std::atomic<bool> completed{false};  // told on the mixer's own thread while this one polls
  processor->stop([&completed] { completed = true; });
  const MeetingTracks tracks = processor->tracks();
  EXPECT_GE(tracks.mix->size(), 16000 + 15000);
  EXPECT_EQ(tracks.mic->size(), tracks.mix->size());
  EXPECT_EQ(tracks.sys->size(), tracks.mix->size());
  EXPECT_FLOAT_EQ(tracks.mic->read(0, 1).first(), 0.1f);  // the pre-roll leads the recording
  waitFor([&] { return completed.load(); });
  EXPECT_TRUE(completed.load());
}

TEST_F(MixedCapture, AnAbandonedStopStillGivesTheTracks) {
  ASSERT_FALSE(start(std::make_shared<AbandonFlag>())->error);
  deliverOneSecond();
  engine->holdStop = true;
  std::atomic<bool> completed{false};  // told on the mixer's own thread while this one polls
  processor->stop([&completed] { completed = true; });
  const MeetingTracks tracks = processor->abandonStop();
  EXPECT_GE(tracks.mix->size(), 15000);
  EXPECT_EQ(MixedCaptureProcessor::abandonedAudioEngines(), 1);
  engine->releaseStop();
  waitFor([&] { return completed.load(); });
  EXPECT_EQ(MixedCaptureProcessor::abandonedAudioEngines(), 0);
}

}  // namespace
}  // namespace brevio
