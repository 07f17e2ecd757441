#include "recording/AudioPlayback.h"
#include "recording/AudioTrackReader.h"
#include "recording/RecordingStore.h"

#include "RecordingTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

// A player that moves on when the test says so.
struct ScriptedPlayer final : AudioPlayer {
  struct State {
    double duration = 60;
    double position = 0;
    bool playing = false;
    int stops = 0;
  };
  explicit ScriptedPlayer(std::shared_ptr<State> shared) : state(std::move(shared)) {}
  double duration() const override { return state->duration; }
  double currentTime() const override { return state->position; }
  void setCurrentTime(double seconds) override { state->position = seconds; }
  void play() override { state->playing = true; }
  void pause() override { state->playing = false; }
  void stop() override {
    state->playing = false;
    ++state->stops;
  }
  bool isPlaying() const override { return state->playing; }
  std::shared_ptr<State> state;
};

class AudioPlaybackTest : public ::testing::Test {
 protected:
  AudioPlayerFactory factory() {
    return [this](const QString& file) -> std::unique_ptr<AudioPlayer> {
      if (file.endsWith(QStringLiteral(".missing"))) return nullptr;
      states.push_back(std::make_shared<ScriptedPlayer::State>());
      return std::make_unique<ScriptedPlayer>(states.back());
    };
  }

  ScopedVirtualClock clock;
  std::vector<std::shared_ptr<ScriptedPlayer::State>> states;
};

TEST_F(AudioPlaybackTest, ClampsThePlayingPosition) {
  AudioPlayback playback(factory());
  playback.load(QStringLiteral("meeting.m4a"));
  EXPECT_EQ(playback.duration(), 60);
  EXPECT_EQ(playback.currentTime(), 0);
  EXPECT_FALSE(playback.isPlaying());

  playback.play(-5);
  EXPECT_EQ(playback.currentTime(), 0);
  EXPECT_TRUE(playback.isPlaying());
  playback.play(500);
  EXPECT_EQ(playback.currentTime(), 60);
  playback.play(std::nan(""));
  EXPECT_EQ(playback.currentTime(), 0);
}

TEST_F(AudioPlaybackTest, FollowsThePositionAndNoticesTheEnd) {
  AudioPlayback playback(factory());
  playback.load(QStringLiteral("meeting.m4a"));
  playback.play(10);
  states[0]->position = 10.2;
  clock->advance(std::chrono::milliseconds(200));
  EXPECT_EQ(playback.currentTime(), 10.2);
  EXPECT_TRUE(playback.isFollowing());

  states[0]->position = 60;
  states[0]->playing = false;  // the file ran out
  clock->advance(std::chrono::milliseconds(200));
  EXPECT_FALSE(playback.isPlaying());
  EXPECT_FALSE(playback.isFollowing());
  EXPECT_EQ(playback.currentTime(), 60);
  EXPECT_EQ(clock->pendingTimerCount(), 0);
}

TEST_F(AudioPlaybackTest, PauseKeepsThePositionAndToggleResumes) {
  AudioPlayback playback(factory());
  playback.load(QStringLiteral("meeting.m4a"));
  playback.play(30);
  playback.pause();
  EXPECT_EQ(playback.currentTime(), 30);
  EXPECT_FALSE(playback.isFollowing());
  playback.toggle();
  EXPECT_TRUE(playback.isPlaying());
  EXPECT_TRUE(states[0]->playing);
  EXPECT_EQ(states[0]->position, 30);
  playback.toggle();
  EXPECT_FALSE(playback.isPlaying());
}

TEST_F(AudioPlaybackTest, WithoutAFileNothingPlaysOrChanges) {
  AudioPlayback playback(factory());
  QSignalSpy playing(&playback, &AudioPlayback::isPlayingChanged);
  QSignalSpy time(&playback, &AudioPlayback::currentTimeChanged);
  playback.toggle();
  playback.play(3);
  playback.load(QStringLiteral("gone.missing"));
  EXPECT_FALSE(playback.isLoaded());
  EXPECT_EQ(playback.duration(), 0);
  playback.toggle();
  EXPECT_EQ(playing.count(), 0);
  EXPECT_EQ(time.count(), 0);
}

TEST_F(AudioPlaybackTest, LoadingStopsTheOldFileFirst) {
  AudioPlayback playback(factory());
  playback.load(QStringLiteral("first.m4a"));
  playback.play(12);
  std::vector<double> durations;
  QObject::connect(&playback, &AudioPlayback::durationChanged, [&](double d) {
    durations.push_back(d);
    EXPECT_EQ(playback.currentTime(), 0);
    EXPECT_FALSE(playback.isFollowing());
  });
  playback.load(QStringLiteral("second.m4a"));
  EXPECT_EQ(states[0]->stops, 1);
  EXPECT_EQ(durations, (std::vector<double>{0, 60}));
  EXPECT_FALSE(playback.isPlaying());
}

class MediaPlaybackTest : public test::FreshDataFolder {};

TEST_F(MediaPlaybackTest, LoadsTheLengthOfARealRecording) {
  const auto file = encodeRecording(std::vector<float>(3 * 16000, 0.1f), QStringLiteral("real"));
  ASSERT_TRUE(file);
  AudioPlayback playback;
  playback.load(*file);
  EXPECT_NEAR(playback.duration(), 3.0, 0.1);
  playback.load(dataFolder() + QStringLiteral("/nothing.m4a"));
  EXPECT_EQ(playback.duration(), 0);
  EXPECT_FALSE(playback.isLoaded());
}

double rmsOf(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// A second of silence, a second of a loud tone, a second of silence.
std::optional<QString> steppedRecording() {
  std::vector<float> samples(3 * 16000, 0.0f);
  for (int i = 16000; i < 32000; ++i) samples[std::size_t(i)] = 0.4f * float(std::sin(2 * M_PI * 440 * i / 16000.0));
  return encodeRecording(samples, QStringLiteral("stepped"));
}

// A player starts wherever it is asked: the reader hands out the samples
// from that very point, not from the packet before it or the file's start.
TEST_F(MediaPlaybackTest, TheTrackReaderReadsFromWhereItIsSent) {
  const auto file = steppedRecording();
  ASSERT_TRUE(file);
  auto reader = AudioTrackReader::open(*file);
  ASSERT_TRUE(reader);
  EXPECT_NEAR(reader->duration(), 3.0, 0.1);

  const auto readFrom = [&](double seconds, std::size_t count) {
    std::vector<float> samples;
    EXPECT_TRUE(reader->seek(seconds));
    while (samples.size() < count && reader->read(&samples)) {
    }
    return samples;
  };
  const std::vector<float> tone = readFrom(1.1, 8000);
  ASSERT_GE(tone.size(), 8000u);
  EXPECT_GT(rmsOf(tone, 0, 8000), 0.2) << "the tone is not where it was sought";
  const std::vector<float> before = readFrom(0.2, 8000);
  ASSERT_GE(before.size(), 8000u);
  EXPECT_LT(rmsOf(before, 0, 8000), 0.02) << "the silence before the tone reads loud";
  // To the end: only what lies after the point sought.
  std::vector<float> rest = readFrom(2.5, 0);
  while (reader->read(&rest)) {
  }
  EXPECT_NEAR(double(rest.size()) / 16000.0, 0.5, 0.1);
  EXPECT_FALSE(AudioTrackReader::open(dataFolder() + QStringLiteral("/nothing.m4a")));
}

}  // namespace
}  // namespace brevio
