#include "recording/CaptureLease.h"
#include "recording/PreRollCapture.h"

#include "audio/AudioPermissions.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"

#include "RecordingTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <cmath>

namespace brevio {
namespace {

// A microphone that starts or fails as told and delivers what the test feeds.
class ScriptedMic final : public MicEngine {
 public:
  struct Script {
    std::atomic<bool> failStarts{false};
    std::atomic<int> starts{0};
    std::atomic<bool> holdStops{false};
    std::mutex lock;
    Tap tap;
  };
  explicit ScriptedMic(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

  std::optional<QString> setDevice(const std::optional<QString>&) override { return std::nullopt; }
  std::optional<Format> inputFormat() override { return Format{48000, 2, true}; }
  void installTap(Tap tap) override {
    std::lock_guard guard(m_script->lock);
    m_script->tap = std::move(tap);
  }
  void removeTap() override {
    std::lock_guard guard(m_script->lock);
    m_script->tap = {};
  }
  std::optional<QString> start() override {
    ++m_script->starts;
    if (m_script->failStarts) return QStringLiteral("the source is busy");
    m_running = true;
    return std::nullopt;
  }
  void stop() override {
    while (m_script->holdStops) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_running = false;
  }
  void pause() override {}
  bool isRunning() const override { return m_running; }
  std::optional<std::uint32_t> currentDevice() override { return 1u; }
  void setConfigurationChangeHandler(std::function<void()>) override {}

 private:
  std::shared_ptr<Script> m_script;
  bool m_running = false;
};

class PreRollCaptureTest : public test::FreshDataFolder {
 protected:
  void SetUp() override {
    FreshDataFolder::SetUp();
    capture = std::make_unique<PreRollCapture>(PreRollCapture::Dependencies{
        [this] { return std::make_shared<ScriptedMic>(script); }, [this] { return micGranted; }, {}, {}});
  }
  void TearDown() override {
    capture.reset();
    FreshDataFolder::TearDown();
  }

  // Lets the engine strand finish and its answer reach the main thread.
  static void waitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 90000) {
      QCoreApplication::processEvents();
      QThread::msleep(1);
    }
    QCoreApplication::processEvents();
  }

  // One second of 48 kHz stereo with the voice on the right channel.
  void speak() {
    std::vector<float> interleaved(96000);
    for (size_t frame = 0; frame < 48000; ++frame) interleaved[2 * frame + 1] = 0.3f * std::sin(float(frame) * 0.05f);
    const AudioBufferView buffer{interleaved.data(), interleaved.size() * sizeof(float)};
    std::lock_guard guard(script->lock);
    ASSERT_TRUE(script->tap);
    for (int block = 0; block < 12; ++block) {
      const AudioBufferView part{static_cast<const char*>(buffer.data) + block * 8000 * sizeof(float),
                                 8000 * sizeof(float)};
      script->tap(std::span(&part, 1), 4000);
    }
  }

  ScopedVirtualClock clock;
  LogCapture log;
  std::shared_ptr<ScriptedMic::Script> script = std::make_shared<ScriptedMic::Script>();
  bool micGranted = true;
  std::unique_ptr<PreRollCapture> capture;
};

TEST_F(PreRollCaptureTest, WithoutMicrophoneAccessNothingStarts) {
  micGranted = false;
  EXPECT_FALSE(capture->startBuffering());
  EXPECT_FALSE(capture->isRunning());
  EXPECT_TRUE(log.contains(QStringLiteral("Pre-roll skipped: microphone access not granted yet")));
  EXPECT_TRUE(capture->takeForRecording().mic.empty());
}

TEST_F(PreRollCaptureTest, BuffersTheMicrophoneAndHandsItOverWithSilentSystemAudio) {
  capture->callWantsBuffering = true;
  ASSERT_TRUE(capture->startBuffering());
  EXPECT_TRUE(log.contains(QStringLiteral("Pre-roll system tap skipped: system audio not yet granted")));
  waitUntil([&] { return log.contains(QStringLiteral("Pre-roll buffering started")); });
  EXPECT_TRUE(log.contains(QStringLiteral("Pre-roll buffering started (300 s window)")));
  speak();

  const PreRollCapture::Taken taken = capture->takeForRecording();
  EXPECT_FALSE(capture->isRunning());
  EXPECT_NEAR(double(taken.mic.size()), 16000, 200);
  EXPECT_EQ(taken.system.size(), taken.mic.size());
  EXPECT_TRUE(std::all_of(taken.system.begin(), taken.system.end(), [](float s) { return s == 0.0f; }));
  float peak = 0;
  for (float sample : taken.mic) peak = std::max(peak, std::abs(sample));
  EXPECT_GT(peak, 0.2f) << "the louder channel was followed";
  EXPECT_TRUE(PreRollCapture::shouldDrop(taken, /*callActive=*/true))
      << "without the others' side a live call's pre-roll is dropped";
}

TEST_F(PreRollCaptureTest, RetriesFailedStartsWithGrowingPausesThenGivesUp) {
  script->failStarts = true;
  capture->callWantsBuffering = true;
  ASSERT_TRUE(capture->startBuffering());
  waitUntil([&] { return capture->micRetryAttempt() == 1; });
  const double expected[] = {0.25, 0.5, 0.75, 1, 4, 8, 30};
  for (int attempt = 1; attempt <= 7; ++attempt) {
    ASSERT_EQ(capture->micRetryAttempt(), attempt);
    EXPECT_TRUE(log.contains(QStringLiteral("Pre-roll mic retry %1 in").arg(attempt)));
    clock->advance(Milliseconds(std::llround(expected[attempt - 1] * 1000) - 1));
    EXPECT_EQ(script->starts.load(), attempt) << "not before its time";
    clock->advance(Milliseconds(1));
    waitUntil([&] { return capture->micRetryAttempt() == attempt + 1 || capture->phaseExhausted(); });
  }
  EXPECT_EQ(script->starts.load(), 8);
  EXPECT_TRUE(capture->phaseExhausted());
  EXPECT_EQ(log.lines().filter(QStringLiteral("Pre-roll gave up for this call")).size(), 1);
  EXPECT_FALSE(capture->startBuffering());

  capture->discard();
  script->failStarts = false;
  capture->callWantsBuffering = true;
  EXPECT_TRUE(capture->startBuffering()) << "the next call may buffer again";
  waitUntil([&] { return log.contains(QStringLiteral("Pre-roll mic recovered")) || log.contains(QStringLiteral("buffering started")); });
  EXPECT_TRUE(capture->isRunning());
}

TEST_F(PreRollCaptureTest, ARetryThatWakesAfterADiscardDoesNothing) {
  script->failStarts = true;
  capture->callWantsBuffering = true;
  capture->startBuffering();
  waitUntil([&] { return capture->micRetryAttempt() == 1; });
  capture->discard();
  clock->advance(std::chrono::seconds(1));
  for (int i = 0; i < 100; ++i) {  // give a wrongly woken retry time to show itself
    QCoreApplication::processEvents();
    QThread::msleep(1);
  }
  EXPECT_EQ(script->starts.load(), 1);
}

TEST_F(PreRollCaptureTest, DoesNotStartWhileTheMeetingHoldsTheMicrophone) {
  CaptureLease::raiseOutstanding();
  EXPECT_FALSE(capture->startBuffering());
  CaptureLease lease;
  lease.release();
  QCoreApplication::processEvents();
  EXPECT_TRUE(capture->startBuffering());
}

QCoro::Task<void> waitForRelease(PreRollCapture* capture, bool* done) {
  co_await capture->waitForEngineRelease();
  *done = true;
}

TEST_F(PreRollCaptureTest, TheReleaseWaitEndsOnceTheEngineIsDone) {
  capture->startBuffering();
  capture->discard();
  bool done = false;
  auto task = waitForRelease(capture.get(), &done);
  for (int step = 0; step < 2000 && !done; ++step) {
    QThread::msleep(1);
    clock->advance(Milliseconds(1));
  }
  EXPECT_TRUE(done);
  EXPECT_FALSE(log.contains(QStringLiteral("has not let go of the input device")));
}

TEST_F(PreRollCaptureTest, TheReleaseWaitGivesUpAfterThreeSeconds) {
  capture->startBuffering();
  waitUntil([&] { return log.contains(QStringLiteral("buffering started")); });
  // A stop that hangs in the sound server keeps the engine strand busy.
  script->holdStops = true;
  capture->discard();
  bool done = false;
  auto task = waitForRelease(capture.get(), &done);
  clock->advance(Milliseconds(2990));
  QCoreApplication::processEvents();
  EXPECT_FALSE(done);
  clock->advance(Milliseconds(40));
  QCoreApplication::processEvents();
  EXPECT_TRUE(done);
  EXPECT_TRUE(log.contains(QStringLiteral(
      "The pre-roll engine has not let go of the input device after 3 s — starting the recording anyway.")));
  script->holdStops = false;
}

}  // namespace
}  // namespace brevio
