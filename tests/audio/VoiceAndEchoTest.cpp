#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "audio/EchoAttribution.h"
#include "audio/LiveChannelWindow.h"
#include "audio/MeetingVoiceMeter.h"
#include "audio/MicVoiceRing.h"

namespace brevio {
namespace {

std::vector<float> sine(long n, double frequency, double amplitude, double rate = 16000) {
  std::vector<float> out(static_cast<std::size_t>(n));
  for (long i = 0; i < n; ++i)
    out[static_cast<std::size_t>(i)] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * i / rate));
  return out;
}

TEST(MicVoiceRing, CapacityRoundsUpToAPowerOfTwo) {
  EXPECT_EQ(MicVoiceRing(1000).capacity(), 1024);
  EXPECT_EQ(MicVoiceRing(0).capacity(), 1);
  EXPECT_EQ(MicVoiceRing(1).capacity(), 1);
}

TEST(MicVoiceRing, ChunksLongerThanHalfTheRingAreDropped) {
  MicVoiceRing ring(32768);
  const auto chunk = sine(16385, 200, 0.5);
  ring.write(chunk.data(), 16385);
  EXPECT_EQ(ring.written(), 0u);
  ring.write(chunk.data(), 16384);
  EXPECT_EQ(ring.written(), 16384u);
}

TEST(MicVoiceRing, NothingIsReadBeforeTheFirstBuild) {
  MicVoiceRing ring(4096);
  const auto chunk = sine(1600, 200, 0.5);
  ring.write(chunk.data(), 1600);
  MicVoiceRing::Reader reader;
  EXPECT_TRUE(ring.readFrames(reader, 5).empty());
}

TEST(MicVoiceRing, AReaderFarBehindGetsAtMostThirtyFrames) {
  MicVoiceRing ring(32768);
  ring.beginBuild(16000);
  const auto chunk = sine(16000, 200, 0.5);
  ring.write(chunk.data(), 16000);
  MicVoiceRing::Reader reader;
  const auto frames = ring.readFrames(reader, 100);
  EXPECT_GE(frames.size(), 29u);
  EXPECT_LE(frames.size(), 30u);
  // The skipped hops advance the clock: the first frame is not at the start.
  EXPECT_GT(frames.front().at, 100.0);
  EXPECT_NEAR(frames[1].at - frames[0].at, 0.01, 1e-9);
}

TEST(MicVoiceRing, AnalysisTable) {
  struct Case {
    const char* name;
    std::vector<float> window;
    float level;
    std::optional<float> pitch;
  };
  const Case cases[] = {
      {"silence", std::vector<float>(512, 0.0f), 0.0f, std::nullopt},
      {"full-scale sine", sine(512, 160, 1.0), 1.0f, 0.5f},
  };
  for (const auto& c : cases) {
    const auto frame = MicVoiceRing::analyse(c.window.data(), 512, 16000, 0);
    EXPECT_NEAR(frame.level, c.level, 1e-6) << c.name;
    EXPECT_EQ(frame.pitch.has_value(), c.pitch.has_value()) << c.name;
    if (frame.pitch && c.pitch) {
      EXPECT_NEAR(*frame.pitch, *c.pitch, 1e-6) << c.name;
    }
  }
  // White noise crosses zero too often to have a pitch.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  std::vector<float> hiss(512);
  for (auto& s : hiss) s = noise(random);
  const auto noisy = MicVoiceRing::analyse(hiss.data(), 512, 16000, 0);
  EXPECT_FALSE(noisy.pitch);
  EXPECT_GT(noisy.hiss, 0.0f);
}

TEST(MicVoiceRing, AppendKeepingLastKeepsTheNewest) {
  std::vector<int> list(60);
  for (int i = 0; i < 60; ++i) list[static_cast<std::size_t>(i)] = i;
  std::vector<int> more(10);
  for (int i = 0; i < 10; ++i) more[static_cast<std::size_t>(i)] = 60 + i;
  appendKeepingLast(more, list, 64);
  ASSERT_EQ(list.size(), 64u);
  EXPECT_EQ(list.front(), 6);
  EXPECT_EQ(list.back(), 69);
}

TEST(MeetingVoiceMeter, DeliversFramesAndNothingAfterStop) {
  MicVoiceRing ring(32768);
  ring.beginBuild(16000);
  MeetingVoiceMeter meter;
  std::mutex lock;
  std::condition_variable arrived;
  std::size_t frames = 0;
  meter.start(ring, [&](const std::vector<VoiceFrame>& batch) {
    std::scoped_lock guard(lock);
    frames += batch.size();
    arrived.notify_all();
  });
  EXPECT_TRUE(meter.isRunning());
  const auto chunk = sine(3200, 200, 0.5);
  ring.write(chunk.data(), 3200);
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(arrived.wait_for(guard, std::chrono::seconds(5), [&] { return frames > 0; }));
  }
  meter.stop();
  EXPECT_FALSE(meter.isRunning());
  std::size_t atStop;
  {
    std::scoped_lock guard(lock);
    atStop = frames;
  }
  ring.write(chunk.data(), 3200);
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  std::scoped_lock guard(lock);
  EXPECT_EQ(frames, atStop);
}

TEST(EchoAttribution, ShortTracksHaveNoModelAndAPlainLevel) {
  const std::vector<float> mic(100, 0.5f);
  const EchoAttribution echo(mic, std::vector<float>(100, 0.1f));
  EXPECT_EQ(echo.model(), EchoModel::none());
  EXPECT_NEAR(echo.micLevel(0, 100), 0.5f, 1e-6);
}

TEST(EchoAttribution, ASilentSystemTrackGivesNoModel) {
  const auto mic = sine(16000 * 5, 300, 0.3);
  const EchoAttribution echo(mic, std::vector<float>(mic.size(), 0.0f));
  EXPECT_EQ(echo.model(), EchoModel::none());
}

// A system track of bursts that leaks into the microphone 3 frames later at a
// quarter of its level: the model finds the lag, and the level of a stretch
// the echo explains falls to (near) zero, never below.
TEST(EchoAttribution, RemovesALeakedEcho) {
  const long n = 16000 * 20;
  std::vector<float> system(static_cast<std::size_t>(n), 0.0f);
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (long i = 0; i < n; ++i) {
    const long frame = i / 320;
    const float envelope = 0.05f + 0.3f * float((frame * 7919) % 13) / 13.0f;
    system[static_cast<std::size_t>(i)] = envelope * noise(random);
  }
  std::vector<float> mic(system.size(), 0.0f);
  const long delay = 3 * 320;
  for (long i = delay; i < n; ++i)
    mic[static_cast<std::size_t>(i)] = 0.25f * system[static_cast<std::size_t>(i - delay)];
  const EchoAttribution echo(mic, system);
  // The peak hold spans four frames, so every lag whose hold reaches back to
  // the true delay fits; the search keeps the first of them.
  EXPECT_GE(echo.model().lag, 0);
  EXPECT_LE(echo.model().lag, 3);
  EXPECT_GT(echo.model().gain, 0.0f);
  EXPECT_GE(echo.model().correlation, 0.2f);
  const float plain = EchoAttribution::rms(std::span<const float>(mic).subspan(16000 * 5, 16000));
  const float corrected = echo.micLevel(16000 * 5, 16000 * 6);
  EXPECT_GE(corrected, 0.0f);
  EXPECT_LT(corrected, plain * 0.5f);
  // Past the end of the envelope there is nothing to measure.
  EXPECT_EQ(echo.micLevel(n + 1000, n + 5000), 0.0f);
}

TEST(LiveChannelWindow, TrimsToThreeMinutes) {
  LiveChannelWindow window;
  const std::vector<float> second(16000, 0.1f);
  for (int i = 0; i < 200; ++i) window.append(second, second);
  EXPECT_EQ(window.trimmed(), 320000);
  EXPECT_DOUBLE_EQ(window.endSeconds(), 200.0);
  EXPECT_TRUE(window.systemSlice(0, 10, 16000).empty());  // before the trimmed start
  EXPECT_EQ(window.systemSlice(190, 191, 16000).size(), 16000u);
  EXPECT_EQ(window.attributionLevels(300, 310, 16000), std::make_pair(0.0f, 0.0f));
}

TEST(LiveChannelWindow, AResumeMovesTheOriginAndKeepsTheSamples) {
  LiveChannelWindow window;
  const std::vector<float> second(16000, 0.2f);
  window.append(second, std::vector<float>(16000, 0.0f));
  window.beginGeneration();
  EXPECT_DOUBLE_EQ(window.origin(), 1.0);
  const std::vector<float> loud(16000, 0.4f);
  window.append(loud, std::vector<float>(16000, 0.0f));
  // Time 0 of the new capture is absolute second 1.
  const auto levels = window.attributionLevels(0, 1, 16000);
  EXPECT_NEAR(levels.first, 0.4f, 1e-5);
  EXPECT_EQ(window.levels(0, 1, 16000).first, 0.2f);
  window.reset();
  EXPECT_DOUBLE_EQ(window.endSeconds(), 0.0);
  EXPECT_EQ(window.generation(), 0);
}

// A range longer than the 60 s context used to index before the copied
// samples; it is now measured over the part the context holds.
TEST(LiveChannelWindow, RangesLongerThanTheContextStayInside) {
  LiveChannelWindow window;
  std::vector<float> mic(16000, 0.3f);
  const std::vector<float> quiet(16000, 0.0f);
  for (int i = 0; i < 100; ++i) window.append(mic, quiet);
  const auto levels = window.attributionLevels(0, 100, 16000);
  EXPECT_NEAR(levels.first, 0.3f, 1e-5);
  EXPECT_EQ(levels.second, 0.0f);
}

}  // namespace
}  // namespace brevio
