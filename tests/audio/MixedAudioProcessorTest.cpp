#include "FakeAudio.h"
#include "audio/MixedAudioProcessor.h"
#include "audio/TrackSamples.h"
#include "platform/core/Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <cmath>

namespace brevio {
namespace {

using test::FakeDirectory;
using test::FakeEngine;

class MixedAudioProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = std::make_shared<FakeDirectory>();
    directory->list = {FakeDirectory::source(7, QStringLiteral("usb_mic"))};
    directory->defaultName = QStringLiteral("usb_mic");
    AudioInputDevices::setDirectory(directory);
  }
  void TearDown() override {
    // A stop hands the engine back asynchronously; the next test must not
    // find the previous one still closing.
    QElapsedTimer waited;
    waited.start();
    while (MixedAudioProcessor::outstandingShutdowns() != 0 && waited.elapsed() < 90000) {
      QCoreApplication::processEvents();
    }
    AudioInputDevices::setDirectory(nullptr);
  }

  std::shared_ptr<MixedAudioProcessor> makeMixer(std::shared_ptr<FakeEngine> engine) {
    MixedAudioProcessor::Dependencies deps;
    deps.makeEngine = [engine] { return engine; };
    deps.watchDefaultInput = [](std::function<void()>) { return 1; };
    deps.unwatchDefaultInput = [](int) {};
    return MixedAudioProcessor::make(std::move(deps));
  }

  // Runs the asynchronous start to its end; returns the technical text of a
  // thrown AudioStartError, "other: ..." for any other error, or none.
  std::optional<QString> start(const std::shared_ptr<MixedAudioProcessor>& mixer, VirtualClock* clock = nullptr) {
    bool done = false;
    std::optional<QString> failure;
    auto run = [&]() -> QCoro::Task<void> {
      try {
        co_await mixer->startLive(std::nullopt, false);
      } catch (const AudioStartError& error) {
        failure = error.technical();
      } catch (const std::exception& error) {
        failure = QStringLiteral("other: ") + QString::fromUtf8(error.what());
      }
      done = true;
    };
    auto task = run();
    QElapsedTimer guard;
    guard.start();
    while (!done && guard.elapsed() < 90000) {
      if (clock) {
        clock->advance(Milliseconds(50));
      } else {
        QCoreApplication::processEvents();
      }
    }
    EXPECT_TRUE(done);
    return failure;
  }

  std::shared_ptr<FakeDirectory> directory;
};

TEST_F(MixedAudioProcessorTest, TransientFailuresAreRetriedFourTimes) {
  ScopedVirtualClock clock;
  auto engine = std::make_shared<FakeEngine>();
  engine->format = MicEngine::Format{0, 2, true};
  auto mixer = makeMixer(engine);
  LogCapture log;
  const auto began = clock->monotonic();
  const auto failure = start(mixer, &clock.clock);
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, QStringLiteral("input has no valid format yet (0.0 Hz, 2 ch)"));
  int retries = 0;
  for (const QString& line : log.lines()) retries += line.contains(QStringLiteral("Mic start attempt")) ? 1 : 0;
  EXPECT_EQ(retries, 4);
  EXPECT_TRUE(log.contains(QStringLiteral("Mic start attempt 4 failed, retrying")));
  const auto waited = clock->monotonic() - began;
  EXPECT_GE(waited.count(), 2500);
  EXPECT_LT(waited.count(), 2700);
}

TEST_F(MixedAudioProcessorTest, AnEngineErrorIsThrownAtOnce) {
  ScopedVirtualClock clock;
  auto engine = std::make_shared<FakeEngine>();
  engine->startError = QStringLiteral("the source is gone");
  auto mixer = makeMixer(engine);
  LogCapture log;
  const auto failure = start(mixer, &clock.clock);
  EXPECT_EQ(failure, QStringLiteral("other: the source is gone"));
  EXPECT_FALSE(log.contains(QStringLiteral("Mic start attempt")));
  EXPECT_EQ(engine->starts.load(), 1);
}

TEST_F(MixedAudioProcessorTest, AnAbandonedStartEndsBeforeTouchingTheEngine) {
  ScopedVirtualClock clock;
  auto engine = std::make_shared<FakeEngine>();
  auto mixer = makeMixer(engine);
  auto abandon = std::make_shared<std::atomic<bool>>(true);
  std::optional<QString> failure;
  bool done = false;
  auto run = [&]() -> QCoro::Task<void> {
    try {
      co_await mixer->startLive(std::nullopt, false, abandon);
    } catch (const AudioStartError& error) {
      failure = error.user() + QLatin1Char('|') + error.technical();
    }
    done = true;
  };
  auto task = run();
  while (!done) clock->advance(Milliseconds(50));
  EXPECT_EQ(failure, QStringLiteral("This recording has already ended.|start abandoned while the mic was coming up"));
  EXPECT_EQ(engine->starts.load(), 0);
}

// A 48 kHz stereo microphone whose right channel carries a tone: the tracks
// come out at 16 kHz, equal in length, with the tone on the mic and mix
// tracks and silence on the system track.
TEST_F(MixedAudioProcessorTest, CapturesTheMicrophoneIntoThreeTracks) {
  auto engine = std::make_shared<FakeEngine>();
  auto mixer = makeMixer(engine);
  float lastLevel = 0;
  mixer->setOnLevel([&](float level) { lastLevel = level; });
  ASSERT_FALSE(start(mixer));
  EXPECT_FALSE(engine->boundTo);  // the system default, followed by name
  std::vector<float> block(4800 * 2);
  for (int i = 0; i < 4800; ++i) block[static_cast<std::size_t>(i * 2 + 1)] = 0.5f * std::sin(2 * M_PI * 440 * i / 48000.0);
  for (int i = 0; i < 10; ++i) engine->deliver(block);  // one second
  QElapsedTimer waited;
  waited.start();
  while (mixer->tracks().mix->size() < 15000 && waited.elapsed() < 90000) QCoreApplication::processEvents();
  // Told on the mixer's own thread while this one polls.
  std::atomic<bool> stopped{false};
  mixer->stopHardware([&] { stopped = true; });
  const auto tracks = test::samplesOf(mixer->tracks());
  EXPECT_GE(tracks.mix.size(), 15000u);
  EXPECT_LE(tracks.mix.size(), 16100u);
  EXPECT_EQ(tracks.mic.size(), tracks.mix.size());
  EXPECT_EQ(tracks.system.size(), tracks.mix.size());
  double micEnergy = 0;
  for (float s : tracks.mic) micEnergy += double(s) * s;
  EXPECT_NEAR(std::sqrt(micEnergy / double(tracks.mic.size())), 0.5 / std::sqrt(2.0), 0.05);
  for (float s : tracks.system) ASSERT_EQ(s, 0.0f);
  EXPECT_GT(mixer->audioSamples().size(), 15000u);
  EXPECT_FALSE(mixer->isSystemAudioActive());
  while (!stopped) QCoreApplication::processEvents();
  EXPECT_EQ(MixedAudioProcessor::outstandingShutdowns(), 0);
  EXPECT_THROW(mixer->startLiveBlocking(std::nullopt, {}), AudioStartError);  // a mixer records once
}

TEST_F(MixedAudioProcessorTest, ANewRecordingWaitsForTheLastEngineToLetGo) {
  auto stuck = std::make_shared<FakeEngine>();
  auto first = makeMixer(stuck);
  ASSERT_FALSE(start(first));
  stuck->holdStop = true;
  first->stopHardware();
  EXPECT_EQ(MixedAudioProcessor::outstandingShutdowns(), 1);

  auto second = makeMixer(std::make_shared<FakeEngine>());
  EXPECT_EQ(start(second), QStringLiteral("the previous recording's audio engine has not released the microphone yet"));

  first->closeWithoutEngine();
  first->closeWithoutEngine();  // a second close counts nothing more
  EXPECT_EQ(MixedAudioProcessor::outstandingShutdowns(), 1);
  EXPECT_EQ(MixedAudioProcessor::abandonedShutdowns(), 1);
  auto third = makeMixer(std::make_shared<FakeEngine>());
  EXPECT_EQ(start(third), QStringLiteral("the previous recording's audio engine has not released the microphone yet"
                                         " (its stop ran past the deadline)"));

  stuck->releaseStop();
  QElapsedTimer waited;
  waited.start();
  while (MixedAudioProcessor::outstandingShutdowns() != 0 && waited.elapsed() < 90000) QCoreApplication::processEvents();
  EXPECT_EQ(MixedAudioProcessor::outstandingShutdowns(), 0);
  EXPECT_EQ(MixedAudioProcessor::abandonedShutdowns(), 0);
  auto fourth = makeMixer(std::make_shared<FakeEngine>());
  EXPECT_FALSE(start(fourth));
  fourth->stopHardware();
}

TEST_F(MixedAudioProcessorTest, PreRollIsSplicedAtTheStart) {
  auto mixer = makeMixer(std::make_shared<FakeEngine>());
  mixer->setPreRoll({std::vector<float>(48000, 0.1f), std::vector<float>(32000, 0.1f)});
  LogCapture log;
  ASSERT_FALSE(start(mixer));
  EXPECT_TRUE(log.contains(QStringLiteral("Spliced 3.0 s of call pre-roll into the recording")));
  EXPECT_EQ(mixer->preRollMix().size(), 48000u);
  mixer->stopHardware();
  const auto tracks = test::samplesOf(mixer->tracks());
  ASSERT_GE(tracks.system.size(), 48000u);
  EXPECT_EQ(tracks.system[47999], 0.0f);
  EXPECT_FLOAT_EQ(tracks.system[0], 0.1f);
}

TEST_F(MixedAudioProcessorTest, PausedChunksAreDropped) {
  auto engine = std::make_shared<FakeEngine>();
  auto mixer = makeMixer(engine);
  ASSERT_FALSE(start(mixer));
  mixer->setPaused(true);
  const std::vector<float> block(4800 * 2, 0.2f);
  for (int i = 0; i < 5; ++i) engine->deliver(block);
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 300) QCoreApplication::processEvents();
  mixer->stopHardware();
  EXPECT_TRUE(mixer->tracks().mix->size() < 1000);  // at most the resampler's tail
}

}  // namespace
}  // namespace brevio
