#include "speech/speakers/SpeakerMemoryDriver.h"

#include "audio/LiveChannelWindow.h"
#include "platform/core/AppPaths.h"
#include "platform/core/FeatureSwitch.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "speech/whisper/SpeechTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

constexpr int kRate = 16000;

// A voice-like buzz on `base` Hz with a slow wobble, at about 0.1 RMS.
std::vector<float> buzz(double seconds, double base) {
  std::vector<float> out(std::size_t(seconds * kRate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = double(i) / kRate;
    double v = 0;
    for (int h = 1; h <= 10; ++h) v += std::sin(2 * M_PI * base * h * t * (1 + 0.03 * std::sin(5 * t))) / h;
    out[i] = float(0.1 * v);
  }
  return out;
}

struct EnabledMemory {
  EnabledMemory() { UserDefaults::standard().set(QStringLiteral("speakerMemoryEnabled"), true); }
  ~EnabledMemory() { UserDefaults::standard().set(QStringLiteral("speakerMemoryEnabled"), false); }
};

std::unique_ptr<SpeakerMemoryDriver> makeDriver(std::shared_ptr<LiveChannelWindow> channels,
                                                std::shared_ptr<LiveSpeakerLabels> labels,
                                                std::optional<SpeakerMemoryDebugLog> log = std::nullopt) {
  auto embedder = std::make_unique<SpeakerEmbedder>();
  embedder->load(QStringLiteral("/nowhere"));
  return std::make_unique<SpeakerMemoryDriver>(channels, labels,
                                               std::make_unique<SpeakerRegistry>(0.55f, 0.70f, 3, 0.1f, 60),
                                               std::move(embedder), std::move(log));
}

void runTick(SpeakerMemoryDriver& driver) {
  auto out = test::launch(driver.tick());
  test::pump();
  ASSERT_TRUE(out->done);
}

TEST(SpeakerMemoryDriver, LongSpeechIsCutIntoEightSecondWindowsAndNamed) {
  auto channels = std::make_shared<LiveChannelWindow>();
  auto labels = std::make_shared<LiveSpeakerLabels>();
  std::vector<float> system = buzz(20, 140);
  system.resize(std::size_t(21 * kRate), 0.0f);
  channels->append(std::vector<float>(system.size(), 0.0f), system);
  auto driver = makeDriver(channels, labels);
  LogCapture log;
  runTick(*driver);
  const QList<LiveSpeakerLabels::Stamp> stamps = labels->stamps();
  ASSERT_EQ(stamps.size(), 3);
  EXPECT_NEAR(stamps[0].end, 8, 1e-9);
  EXPECT_NEAR(stamps[1].end, 16, 1e-9);
  EXPECT_NEAR(stamps[2].end, 20, 1e-9);
  ASSERT_TRUE(stamps[2].id);
  EXPECT_EQ(labels->name(*stamps[2].id), QStringLiteral("Speaker 1"));
  EXPECT_NEAR(driver->cursor(), 20, 1e-9);
  EXPECT_EQ(log.lines().filter(QStringLiteral("Speaker 1 confirmed at 20.000000 s")).size(), 1);
}

TEST(SpeakerMemoryDriver, WaitsForEnoughSettledAudioAndTrailsLongSilence) {
  auto channels = std::make_shared<LiveChannelWindow>();
  auto labels = std::make_shared<LiveSpeakerLabels>();
  auto driver = makeDriver(channels, labels);
  channels->append(std::vector<float>(std::size_t(1.2 * kRate)), std::vector<float>(std::size_t(1.2 * kRate)));
  runTick(*driver);
  EXPECT_EQ(driver->cursor(), 0);
  channels->append(std::vector<float>(std::size_t(28.8 * kRate)), std::vector<float>(std::size_t(28.8 * kRate)));
  runTick(*driver);
  EXPECT_NEAR(driver->cursor(), 30 - 0.3 - 8, 1e-6);
  EXPECT_TRUE(labels->stamps().isEmpty());
}

TEST(SpeakerMemoryDriver, UserSpeakingOverTheOtherSideKeepsItOutOfWindows) {
  auto channels = std::make_shared<LiveChannelWindow>();
  auto labels = std::make_shared<LiveSpeakerLabels>();
  std::vector<float> system = buzz(6, 140);
  std::vector<float> mic(system.size(), 0.0f);
  for (std::size_t i = std::size_t(2 * kRate); i < std::size_t(4 * kRate); ++i) mic[i] = 0.05f;
  system.resize(std::size_t(7 * kRate), 0.0f);
  mic.resize(system.size(), 0.0f);
  channels->append(mic, system);
  auto driver = makeDriver(channels, labels);
  runTick(*driver);
  const QList<LiveSpeakerLabels::Stamp> stamps = labels->stamps();
  ASSERT_EQ(stamps.size(), 2);
  EXPECT_NEAR(stamps[0].start, 0, 1e-9);
  EXPECT_NEAR(stamps[0].end, 2, 1e-9);
  EXPECT_NEAR(stamps[1].start, 4, 1e-9);
  EXPECT_NEAR(stamps[1].end, 6, 1e-9);
}

TEST(SpeakerMemoryDriver, StopsTickingWhenStopped) {
  ScopedVirtualClock clock;
  auto channels = std::make_shared<LiveChannelWindow>();
  auto labels = std::make_shared<LiveSpeakerLabels>();
  auto driver = makeDriver(channels, labels);
  driver->start();
  std::vector<float> system = buzz(3, 140);
  system.resize(std::size_t(4 * kRate), 0.0f);
  channels->append(std::vector<float>(system.size(), 0.0f), system);
  test::advance(clock.clock, Milliseconds(1100));
  EXPECT_EQ(labels->stamps().size(), 1);
  driver->stop();
  EXPECT_FALSE(driver->isRunning());
  channels->append(std::vector<float>(system.size(), 0.0f), system);
  test::advance(clock.clock, Milliseconds(3000));
  EXPECT_EQ(labels->stamps().size(), 1);
}

TEST(SpeakerMemoryDebugLog, WritesNothingWhileTheMemoryIsOff) {
  QDir(SpeakerMemoryDebugLog::folder()).removeRecursively();
  EXPECT_FALSE(SpeakerMemoryDebugLog::open(QStringLiteral("2026-03-02-090000")));
  EXPECT_FALSE(QDir(SpeakerMemoryDebugLog::folder()).exists());
}

TEST(SpeakerMemoryDebugLog, OneHeaderPerFileAndOneRowPerAdmission) {
  EnabledMemory enabled;
  auto channels = std::make_shared<LiveChannelWindow>();
  auto labels = std::make_shared<LiveSpeakerLabels>();
  const QString stamp = QStringLiteral("2026-03-02-090001");
  auto first = SpeakerMemoryDebugLog::open(stamp);
  auto second = SpeakerMemoryDebugLog::open(stamp);
  ASSERT_TRUE(first && second);
  std::vector<float> system = buzz(3, 140);
  system.resize(std::size_t(4 * kRate), 0.0f);
  channels->append(std::vector<float>(system.size(), 0.0f), system);
  auto driver = makeDriver(channels, labels, first);
  runTick(*driver);
  QFile file(first->path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList rows = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0], QString::fromLatin1(SpeakerMemoryDebugLog::kHeader));
  const QStringList fields = rows[1].split(QLatin1Char(','));
  ASSERT_EQ(fields.size(), 10);
  EXPECT_EQ(fields.mid(0, 6), (QStringList{"0.00", "3.00", "0.00", "4.00", "0.133", "assigned"}));
  EXPECT_EQ(fields[6], QString());  // the first voice has no nearest cluster
  EXPECT_EQ(fields[7], fields[7].toUpper());
  EXPECT_EQ(fields.mid(8), (QStringList{"", "Others"}));
  EXPECT_EQ(QFile(first->path()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
  QFile::remove(first->path());
  second->append(QStringLiteral("late row"));
  EXPECT_FALSE(QFile::exists(first->path()));
}

}  // namespace
}  // namespace brevio
