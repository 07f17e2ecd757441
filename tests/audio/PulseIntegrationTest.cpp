#include "PulseTestServer.h"
#include "audio/AudioInputDevices.h"
#include "audio/AudioPermissions.h"
#include "audio/WavePlayer.h"
#include "audio/MixedAudioProcessor.h"
#include "audio/TrackSamples.h"
#include "audio/PulseContext.h"
#include "audio/SystemAudioTap.h"
#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"
#include "support/PumpUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace brevio {
namespace {

using test::pumpUntil;

// Over a whole track or a plain array of samples.
template <typename Samples>
double rms(const Samples& samples, std::size_t from, std::size_t to) {
  to = std::min(to, samples.size());
  if (to <= from) return 0;
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / double(to - from));
}

// The frequency of a steady tone, from its zero crossings, over the 0.1 s
// windows that carry it: a loaded machine may start a player late, and the
// silence before it has no crossings to count.
template <typename Samples>
double toneFrequency(const Samples& samples, std::size_t from, std::size_t to) {
  to = std::min(to, samples.size());
  constexpr std::size_t kWindow = 1600;
  long crossings = 0;
  std::size_t counted = 0;
  for (std::size_t start = from; start + kWindow <= to; start += kWindow) {
    if (rms(samples, start, start + kWindow) < 0.05) continue;
    for (std::size_t i = start + 1; i < start + kWindow; ++i) {
      crossings += (samples[i - 1] >= 0) != (samples[i] >= 0) ? 1 : 0;
    }
    counted += kWindow;
  }
  if (counted < 4 * kWindow) return 0;  // too little of the tone to judge
  return double(crossings) / 2.0 / (double(counted) / 16000.0);
}

void startOrFail(const std::shared_ptr<MixedAudioProcessor>& mixer, bool wantsSystemAudio) {
  bool done = false;
  QString failure;
  auto run = [&]() -> QCoro::Task<void> {
    try {
      co_await mixer->startLive(std::nullopt, wantsSystemAudio);
    } catch (const AudioStartError& error) {
      failure = error.technical();
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what());
    }
    done = true;
  };
  auto task = run();
  ASSERT_TRUE(pumpUntil([&] { return done; }, 10000));
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
}

class PulseIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString reason;
    server = test::PulseTestServer::start(&reason);
    if (!server) return test::PulseTestServer::reportNotStarted(reason);
  }
  std::unique_ptr<test::PulseTestServer> server;
};

TEST_F(PulseIntegrationTest, TheDeviceListComesFromTheServer) {
  const auto devices = AudioInputDevices::inputDevices();
  QStringList names;
  for (const auto& d : devices) names << d.uid;
  EXPECT_TRUE(names.contains(QStringLiteral("mic_a_in.monitor"))) << names.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(names.contains(QStringLiteral("speaker.monitor")));
  // Monitors are the system-audio side, not microphones.
  EXPECT_TRUE(AudioInputDevices::available().empty());
  const auto defaultInput = AudioInputDevices::defaultInputDevice();
  ASSERT_TRUE(defaultInput);
  EXPECT_EQ(AudioInputDevices::uidOf(*defaultInput), QStringLiteral("mic_a_in.monitor"));
}

// Speech plays into the speaker, a tone into the microphone: after a few
// seconds through the real engine the three tracks are of equal length at
// 16 kHz, the speech is on the system track and the tone on the mic track,
// and the stop releases both streams.
TEST_F(PulseIntegrationTest, RecordsMicrophoneAndSystemAudioIntoThreeTracks) {
  const QString speech = server->makeSpeech(
      QStringLiteral("Good morning everyone. Let us look at the numbers for this quarter, and then the plan."));
  const QString tone = server->makeTone(440, 8, 2);
  const int baseline = server->sourceOutputCount();
  auto mixer = MixedAudioProcessor::make();
  QElapsedTimer open;
  open.start();
  startOrFail(mixer, true);
  ASSERT_TRUE(mixer->isSystemAudioActive()) << mixer->systemAudioError().value_or(QString()).toStdString();
  server->play(tone, QStringLiteral("mic_a_in"));
  server->play(speech, QStringLiteral("speaker"));
  // A new stream on a null sink's monitor gets its first audio about 1.5 s
  // late; wait until 3.5 s of mix have arrived.
  ASSERT_TRUE(pumpUntil([&] { return mixer->tracks().mix->size() >= 56000; }, 10000));
  EXPECT_EQ(server->sourceOutputCount(), baseline + 2);  // the microphone and the monitor
  std::atomic<bool> released{false};  // told on the mixer's own thread
  mixer->stopHardware([&] { released = true; });
  const qint64 openMs = open.elapsed();
  server->stopPlayback();
  const auto tracks = test::samplesOf(mixer->tracks());

  ASSERT_EQ(tracks.mic.size(), tracks.mix.size());
  ASSERT_EQ(tracks.system.size(), tracks.mix.size());
  EXPECT_GE(tracks.mix.size(), 56000u);
  // Never more sound than the streams were open for. How far past 3.5 s the
  // tracks reach depends on how soon the stop follows: on a busy machine the
  // stop drains a backlog the mix had not taken yet. Pulse hands audio over
  // in 20 ms fragments, so each stream may round up by one.
  EXPECT_LE(tracks.mix.size(), std::size_t(openMs) * 16 + 2 * 320) << "over " << openMs << " ms";

  const std::size_t n = tracks.mix.size();
  EXPECT_GT(rms(tracks.system, 0, n), 0.01) << "no speech on the system track";
  EXPECT_GT(rms(tracks.mic, n / 4, n), 0.1) << "no tone on the mic track";
  EXPECT_NEAR(toneFrequency(tracks.mic, n / 2, n - 1600), 440.0, 25.0);
  EXPECT_EQ(UserDefaults::standard().boolean(QLatin1String(kSystemAudioGrantedKey)), true);

  ASSERT_TRUE(pumpUntil([&] { return released.load(); }, 5000));
  EXPECT_TRUE(pumpUntil([&] { return server->sourceOutputCount() == baseline; }, 5000)) << "streams were not released";
  EXPECT_EQ(MixedAudioProcessor::outstandingShutdowns(), 0);
}

// The default input moves to another microphone mid-recording: the mixer
// rebuilds its microphone on the new device and the recording goes on, with
// the first tone before the switch and the second after it.
TEST_F(PulseIntegrationTest, ADefaultSourceSwitchRebuildsTheMicrophone) {
  server->play(server->makeTone(440, 20, 2), QStringLiteral("mic_a_in"));
  server->play(server->makeTone(1000, 20, 1), QStringLiteral("mic_b_in"));
  auto mixer = MixedAudioProcessor::make();
  startOrFail(mixer, false);
  ASSERT_TRUE(pumpUntil([&] { return mixer->tracks().mic->size() >= 16000; }, 10000));
  const auto before = mixer->micInputDeviceID();
  ASSERT_TRUE(server->pactl({QStringLiteral("set-default-source"), QStringLiteral("mic_b_in.monitor")}));
  ASSERT_TRUE(pumpUntil([&] { return mixer->rebuildsCompleted() >= 1; }, 8000)) << "the microphone was not rebuilt";
  const std::size_t switchedAt = std::size_t(mixer->tracks().mic->size());
  const auto toneGoesOn = [&] {
    const auto mic = test::samplesOf(mixer->tracks().mic);
    return mic.size() >= switchedAt + 24000 && rms(mic, mic.size() - 8000, mic.size()) > 0.1;
  };
  ASSERT_TRUE(pumpUntil(toneGoesOn, 10000))
      << "the recording did not go on after the rebuild";
  mixer->stopHardware();
  server->stopPlayback();
  const auto tracks = test::samplesOf(mixer->tracks());

  EXPECT_NE(mixer->micInputDeviceID(), before);
  EXPECT_EQ(mixer->micInputDeviceID(), AudioInputDevices::defaultInputDevice());
  ASSERT_GT(tracks.mic.size(), switchedAt + 16000);
  EXPECT_NEAR(toneFrequency(tracks.mic, 4000, 16000), 440.0, 25.0);
  EXPECT_NEAR(toneFrequency(tracks.mic, switchedAt + 2000, tracks.mic.size() - 1600), 1000.0, 40.0);
  EXPECT_EQ(tracks.mix.size(), tracks.mic.size());
}

// The user mutes the microphone in the sound server while the call goes on:
// the recording says the microphone is muted, rebuilds nothing and says
// nothing of a drop-out; unmuting brings it back.
TEST_F(PulseIntegrationTest, AMicrophoneMutedInTheServerIsMutedNotDroppedOut) {
  server->play(server->makeTone(440, 60, 2), QStringLiteral("mic_a_in"));
  server->play(server->makeTone(300, 60, 2), QStringLiteral("speaker"));
  auto mixer = MixedAudioProcessor::make();
  std::vector<MicState> states;
  mixer->setOnMicStateChange([&](MicState state) { states.push_back(state); });
  startOrFail(mixer, true);
  ASSERT_TRUE(pumpUntil([&] { return mixer->tracks().mic->size() >= 32000; }, 10000));
  ASSERT_TRUE(server->pactl({QStringLiteral("set-source-mute"), QStringLiteral("mic_a_in.monitor"), QStringLiteral("1")}));
  const auto contains = [&](MicState state) { return std::find(states.begin(), states.end(), state) != states.end(); };
  EXPECT_TRUE(pumpUntil([&] { return contains(MicState::muted); }, 30000)) << "the mute was never told";
  // Long enough for the watchdog's first retries of a dropped microphone.
  pumpUntil([] { return false; }, 12000);
  EXPECT_EQ(mixer->rebuildsCompleted(), 0);
  EXPECT_FALSE(contains(MicState::droppedOut));
  ASSERT_TRUE(server->pactl({QStringLiteral("set-source-mute"), QStringLiteral("mic_a_in.monitor"), QStringLiteral("0")}));
  EXPECT_TRUE(pumpUntil([&] { return !states.empty() && states.back() == MicState::working; }, 10000));
  mixer->stopHardware();
  server->stopPlayback();
  EXPECT_EQ(mixer->rebuildsCompleted(), 0);
}

// Switching speakers moves the system side: the tap rebuilds itself on the
// new default output's monitor and hears what plays there.
TEST_F(PulseIntegrationTest, TheSystemTapFollowsTheDefaultOutput) {
  auto tap = SystemAudioTap::make();
  std::mutex lock;
  std::vector<float> heard;
  std::atomic<bool> rebuilt{false};
  tap->setOnSamples([&](const std::vector<float>& samples) {
    std::scoped_lock guard(lock);
    heard.insert(heard.end(), samples.begin(), samples.end());
  });
  tap->setOnRebuilt([&] { rebuilt = true; });
  tap->start();
  EXPECT_EQ(tap->monitorSourceName(), QStringLiteral("speaker.monitor"));
  ASSERT_TRUE(server->pactl({QStringLiteral("set-default-sink"), QStringLiteral("mic_b_in")}));
  ASSERT_TRUE(pumpUntil([&] { return rebuilt.load(); }, 8000)) << "the tap did not follow the new output";
  EXPECT_EQ(tap->monitorSourceName(), QStringLiteral("mic_b_in.monitor"));
  {
    std::scoped_lock guard(lock);
    heard.clear();
  }
  server->play(server->makeTone(1000, 10, 1), QStringLiteral("mic_b_in"));
  const auto enough = [&] {
    std::scoped_lock guard(lock);
    return heard.size() >= 24000 && rms(heard, heard.size() - 8000, heard.size()) > 0.1;
  };
  ASSERT_TRUE(pumpUntil(enough, 10000));
  tap->stop();
  std::scoped_lock guard(lock);
  EXPECT_NEAR(toneFrequency(heard, heard.size() - 12000, heard.size() - 1600), 1000.0, 40.0);
}

// After the server restarted, the tap rebuilt on the new one still follows
// the default output there.
TEST_F(PulseIntegrationTest, TheSystemTapFollowsTheDefaultOutputAfterTheServerRestarts) {
  ScopedVirtualClock clock;  // the tap's retries wait for the new server
  auto tap = SystemAudioTap::make();
  std::atomic<bool> rebuilt{false};
  tap->setOnRebuilt([&] { rebuilt = true; });
  tap->start();
  ASSERT_EQ(tap->monitorSourceName(), QStringLiteral("speaker.monitor"));
  server.reset();
  QString why;
  server = test::PulseTestServer::start(&why);
  ASSERT_TRUE(server) << why.toStdString();
  ASSERT_TRUE(pumpUntil([&] {
    clock->advance(Milliseconds(400));
    return rebuilt.load();
  })) << "the tap did not come back on the new server";

  ASSERT_TRUE(server->pactl({QStringLiteral("set-default-sink"), QStringLiteral("mic_b_in")}));
  EXPECT_TRUE(pumpUntil([&] { return tap->monitorSourceName() == QStringLiteral("mic_b_in.monitor"); }))
      << "the tap did not follow the new output";
  tap->stop();
}

// A 16-bit mono WAVE of a sine tone at 44.1 kHz.
QByteArray toneWave(double frequency, double seconds) {
  const int count = int(seconds * 44100);
  QByteArray data;
  for (int i = 0; i < count; ++i) {
    const auto sample = qint16(0.5 * 32767 * std::sin(2 * M_PI * frequency * i / 44100.0));
    data.append(char(sample & 0xff)).append(char((sample >> 8) & 0xff));
  }
  QByteArray wave("RIFF");
  const auto u32 = [&wave](quint32 v) { for (int b = 0; b < 4; ++b) wave.append(char((v >> (8 * b)) & 0xff)); };
  const auto u16 = [&wave](quint16 v) { wave.append(char(v & 0xff)).append(char(v >> 8)); };
  u32(quint32(36 + data.size()));
  wave.append("WAVEfmt ");
  u32(16);
  u16(1);  // integer PCM
  u16(1);  // one channel
  u32(44100);
  u32(88200);
  u16(2);
  u16(16);
  wave.append("data");
  u32(quint32(data.size()));
  return wave + data;
}

TEST_F(PulseIntegrationTest, TheSystemAudioProbeHearsItsChime) {
  // The null sink's monitor delivers its first audio about 1.5 s after a
  // stream connects, later than a chime played at once would end: the probe
  // waits for the monitor before it plays.
  static std::unique_ptr<WavePlayer> player;
  AudioPermissions::setChimePlayer([](double volume) { player = WavePlayer::play(toneWave(880, 0.85), float(volume)); });
  bool done = false;
  bool heard = false;
  auto run = [&]() -> QCoro::Task<void> {
    heard = co_await AudioPermissions::probeSystemAudio();
    done = true;
  };
  auto task = run();
  ASSERT_TRUE(pumpUntil([&] { return done; }, 10000));
  EXPECT_TRUE(heard);
  EXPECT_TRUE(UserDefaults::standard().boolean(QLatin1String(kSystemAudioGrantedKey)));
  EXPECT_TRUE(AudioPermissions::microphoneReachable());
}

}  // namespace
}  // namespace brevio
