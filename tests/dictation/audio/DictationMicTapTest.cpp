// The warm engine pool, the input choice and the microphone tap on a device
// table and scripted capture engines.
#include "dictation/audio/DictationEnginePool.h"
#include "dictation/audio/DictationMicTap.h"

#include "audio/FakeAudio.h"
#include "dictation/DictationFixture.h"
#include "dictation/engines/DictationEngine.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "speech/whisper/SpeechTestSupport.h"
#include "support/TestSupport.h"
#include "support/PumpUntil.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace brevio {
namespace {

using test::pumpUntil;

using test::FakeDirectory;
using test::FakeEngine;

class DictationAudioTest : public testing::Test {
 protected:
  void SetUp() override {
    directory = std::make_shared<FakeDirectory>();
    directory->list = {FakeDirectory::source(1, QStringLiteral("internal"), QString(), QStringLiteral("internal")),
                       FakeDirectory::source(2, QStringLiteral("usb-mic")),
                       FakeDirectory::source(3, QStringLiteral("headset"), QStringLiteral("bluetooth"))};
    directory->defaultName = QStringLiteral("usb-mic");
    AudioInputDevices::setDirectory(directory);
    AudioInputDevices::setLidFolder(test::makeTempFolder(QStringLiteral("lid")));
    UserDefaults::standard().remove(QLatin1String(kDictationInputDeviceKey));
    DictationEnginePool::resetForTesting();
    DictationEnginePool::setEngineMaker([this] {
      auto engine = std::make_shared<FakeEngine>();
      engine->format = format;
      if (engineStartError) engine->startError = engineStartError;
      std::scoped_lock guard(enginesLock);
      engines.push_back(engine);
      return engine;
    });
  }

  void TearDown() override {
    DictationEnginePool::resetForTesting();
    DictationEnginePool::setEngineMaker({});
    AudioInputDevices::setDirectory(nullptr);
    AudioInputDevices::setLidFolder({});
    UserDefaults::standard().remove(QLatin1String(kDictationInputDeviceKey));
  }

  std::size_t engineCount() {
    std::scoped_lock guard(enginesLock);
    return engines.size();
  }

  std::shared_ptr<FakeEngine> engineOf(const std::shared_ptr<DictationMicTap>& tap) {
    return std::dynamic_pointer_cast<FakeEngine>(tap->engine());
  }

  DictationMicTap::Config config() {
    DictationMicTap::Config c;
    c.level = [this](MicReading reading) {
      std::scoped_lock guard(lock);
      levels.push_back(reading.level);
    };
    c.sink = [this](const std::vector<float>& block) {
      std::scoped_lock guard(lock);
      delivered += block.size();
    };
    c.onFault = [this](QString text) { faults << text; };
    return c;
  }

  void startTap(const std::shared_ptr<DictationMicTap>& tap) {
    auto started = test::launch(tap->start(config()));
    ASSERT_TRUE(pumpUntil([&] { return started->done; }));
    ASSERT_FALSE(started->error) << started->errorText().toStdString();
  }

  std::shared_ptr<FakeDirectory> directory;
  std::optional<MicEngine::Format> format = MicEngine::Format{48000, 2, true};
  std::optional<QString> engineStartError;
  std::mutex enginesLock;
  std::vector<std::shared_ptr<FakeEngine>> engines;
  std::mutex lock;
  std::vector<float> levels;
  std::size_t delivered = 0;
  QStringList faults;
};

TEST_F(DictationAudioTest, TheWarmEngineIsHandedOutOnlyForItsDeviceEpochAndAge) {
  ScopedVirtualClock clock;
  int retired = 0;
  DictationEnginePool::setRetirer([&](std::shared_ptr<MicEngine>) { ++retired; });
  auto warm = std::make_shared<FakeEngine>();
  DictationEnginePool::park(warm, 2, DictationEnginePool::epoch());
  EXPECT_EQ(DictationEnginePool::take(3), nullptr);  // another device: retired
  EXPECT_FALSE(DictationEnginePool::holdsWarmEngine());
  EXPECT_EQ(retired, 1);

  DictationEnginePool::park(warm, 2, DictationEnginePool::epoch());
  clock->advance(Milliseconds(1799 * 1000));
  EXPECT_EQ(DictationEnginePool::take(2), warm);

  DictationEnginePool::park(warm, 2, DictationEnginePool::epoch());
  clock->advance(Milliseconds(1800 * 1000));
  LogCapture log;
  EXPECT_EQ(DictationEnginePool::take(2), nullptr);
  EXPECT_TRUE(log.contains(QStringLiteral("the warm mic engine is too old — building a fresh one")));

  const std::uint64_t before = DictationEnginePool::epoch();
  DictationEnginePool::drop(QStringLiteral("the computer woke from sleep"));  // nothing held: still a new epoch
  EXPECT_EQ(DictationEnginePool::epoch(), before + 1);
  DictationEnginePool::park(warm, 2, before);
  EXPECT_FALSE(DictationEnginePool::holdsWarmEngine());
  EXPECT_TRUE(log.contains(QStringLiteral("the audio devices changed during the take")));
  EXPECT_EQ(retired, 3);
  DictationEnginePool::setRetirer({});
}

TEST_F(DictationAudioTest, DeviceChangesAreDescribedAndABluetoothDefaultCallsTheHookOnce) {
  int hooks = 0;
  DictationEnginePool::setBluetoothDefaultHook([&] { ++hooks; });
  DictationEnginePool::devicesChanged();  // first look at the devices
  DictationEnginePool::park(std::make_shared<FakeEngine>(), 2, DictationEnginePool::epoch());
  LogCapture log;
  directory->defaultName = QStringLiteral("headset");
  DictationEnginePool::devicesChanged();
  EXPECT_TRUE(log.contains(QStringLiteral("audio devices changed (default input usb → bluetooth)")));
  EXPECT_FALSE(DictationEnginePool::holdsWarmEngine());
  EXPECT_EQ(hooks, 1);
  DictationEnginePool::devicesChanged();  // nothing new
  EXPECT_EQ(hooks, 1);

  DictationEnginePool::DeviceSnapshot from;
  from.devices = {{QStringLiteral("a"), {1, Transport::bluetooth}}, {QStringLiteral("b"), {2, Transport::builtIn}}};
  from.defaultInput = 1;
  from.defaultTransport = Transport::bluetooth;
  DictationEnginePool::DeviceSnapshot to;
  to.devices = {{QStringLiteral("b"), {2, Transport::builtIn}}};
  to.defaultInput = 2;
  to.defaultTransport = Transport::builtIn;
  EXPECT_EQ(DictationEnginePool::describeChange(from, to),
            QStringLiteral("removed bluetooth; default input bluetooth → built-in"));
  DictationEnginePool::DeviceSnapshot renumbered = to;
  renumbered.devices[QStringLiteral("b")].first = 9;
  EXPECT_EQ(DictationEnginePool::describeChange(to, renumbered), QStringLiteral("same devices under new ids"));
}

// The headset's arrival drops the warm engine; while dictation is armed a
// fresh one for the built-in microphone is ready two seconds later, and a
// wake drops it again.
TEST_F(DictationAudioTest, WhileArmedABluetoothDefaultGetsAFreshWarmEngineAndAWakeDropsIt) {
  test::DictationFixture world;
  ASSERT_TRUE(world.arm());
  DictationEnginePool::devicesChanged();
  directory->defaultName = QStringLiteral("headset");
  DictationEnginePool::devicesChanged();
  world.advance(1900);
  EXPECT_FALSE(DictationEnginePool::holdsWarmEngine());
  world.advance(200);
  ASSERT_TRUE(pumpUntil([] { return DictationEnginePool::holdsWarmEngine(); }));
  EXPECT_NE(DictationEnginePool::take(1), nullptr);  // the built-in, not the headset

  DictationEnginePool::park(DictationEnginePool::makeEngine(), 1, DictationEnginePool::epoch());
  const std::uint64_t before = DictationEnginePool::epoch();
  world.controller->handleWake();
  EXPECT_EQ(DictationEnginePool::epoch(), before + 1);
  EXPECT_FALSE(DictationEnginePool::holdsWarmEngine());
  EXPECT_TRUE(world.log.contains(QStringLiteral("dropped the warm mic engine — the computer woke from sleep")));

  // Switched off, a headset arriving warms nothing.
  world.controller->disarm();
  directory->defaultName = QStringLiteral("usb-mic");
  DictationEnginePool::devicesChanged();
  directory->defaultName = QStringLiteral("headset");
  const std::size_t built = engineCount();
  DictationEnginePool::devicesChanged();
  world.advance(3000);
  pumpUntil([] { return false; }, 200);
  EXPECT_EQ(engineCount(), built);
  EXPECT_FALSE(DictationEnginePool::holdsWarmEngine());
}

TEST_F(DictationAudioTest, InputChoiceFollowsTheStoredMicTheDefaultAndPrefersTheBuiltInOverBluetooth) {
  auto tap = DictationMicTap::make();
  EXPECT_EQ(tap->resolveInput(), 2u);  // the default
  directory->defaultName = QStringLiteral("headset");
  EXPECT_EQ(tap->resolveInput(), 1u);  // the built-in instead of the headset
  UserDefaults::standard().set(QLatin1String(kDictationInputDeviceKey), QStringLiteral("usb-mic"));
  EXPECT_EQ(tap->resolveInput(), 2u);
  EXPECT_FALSE(tap->fallbackNotice());
  UserDefaults::standard().set(QLatin1String(kDictationInputDeviceKey), QStringLiteral("unplugged"));
  EXPECT_EQ(tap->resolveInput(), 3u);  // the system default, as it is
  EXPECT_EQ(tap->fallbackNotice(), QStringLiteral("Your chosen mic isn't connected. This one used the system default."));
}

TEST_F(DictationAudioTest, TheSoundServersFirstSourceIsAMicrophoneToo) {
  directory->list.push_back(FakeDirectory::source(0, QStringLiteral("first-mic")));
  directory->defaultName = QStringLiteral("first-mic");
  auto tap = DictationMicTap::make();
  EXPECT_EQ(tap->resolveInput(), 0u);
  EXPECT_EQ(DictationEnginePool::deviceSnapshot().defaultInput, 0u);
}

TEST_F(DictationAudioTest, ATakeDeliversSixteenKilohertzAndLeavesItsEngineWarmForTheNext) {
  auto tap = DictationMicTap::make();
  startTap(tap);
  auto engine = engineOf(tap);
  ASSERT_TRUE(engine);
  EXPECT_EQ(engine->boundTo, QStringLiteral("usb-mic"));
  std::vector<float> stereo(2 * 4800);
  for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = 0.5f * std::sin(float(i / 2) * 0.05f);
  for (int block = 0; block < 10; ++block) engine->deliver(stereo);  // one second at 48 kHz
  EXPECT_TRUE(pumpUntil([&] {
    std::scoped_lock guard(lock);
    return !levels.empty() && delivered > 15000;
  }));
  {
    std::scoped_lock guard(lock);
    EXPECT_NEAR(double(delivered), 16000.0, 400.0);
    ASSERT_FALSE(levels.empty());
    EXPECT_GT(levels.back(), 0.5f);
  }
  tap->stop();
  ASSERT_TRUE(pumpUntil([] { return DictationEnginePool::holdsWarmEngine(); }));

  LogCapture log;
  auto next = DictationMicTap::make();
  startTap(next);
  EXPECT_EQ(engineOf(next), engine);
  EXPECT_TRUE(log.contains(QStringLiteral("reusing the warm mic engine")));
}

TEST_F(DictationAudioTest, ATakeWithoutAudioIsNotKeptWarm) {
  auto tap = DictationMicTap::make();
  startTap(tap);
  LogCapture log;
  tap->stop();
  EXPECT_TRUE(pumpUntil([&] { return log.contains(QStringLiteral("the take delivered no audio (0 callbacks)")); }));
  EXPECT_FALSE(DictationEnginePool::holdsWarmEngine());
}

TEST_F(DictationAudioTest, AnEngineThatWillNotStartIsTriedThreeTimesThenTheTakeFails) {
  engineStartError = QStringLiteral("device busy");
  LogCapture log;
  auto tap = DictationMicTap::make();
  auto started = test::launch(tap->start(config()));
  ASSERT_TRUE(pumpUntil([&] { return started->done; }));
  EXPECT_EQ(started->errorText(), QStringLiteral("Dictation stopped: the microphone didn't come up"));
  EXPECT_TRUE(log.contains(QStringLiteral("mic start attempt 1 failed, retrying: audio engine failed to start: device busy")));
  EXPECT_TRUE(log.contains(QStringLiteral("mic start attempt 2 failed")));
  EXPECT_FALSE(log.contains(QStringLiteral("mic start attempt 3 failed")));
  EXPECT_TRUE(log.contains(QStringLiteral("mic did not come up")));
}

TEST_F(DictationAudioTest, AnInputWithoutAFormatNamesItsRate) {
  format = MicEngine::Format{0, 0, true};
  LogCapture log;
  auto tap = DictationMicTap::make();
  auto started = test::launch(tap->start(config()));
  ASSERT_TRUE(pumpUntil([&] { return started->done; }));
  EXPECT_TRUE(started->failed());
  EXPECT_TRUE(log.contains(QStringLiteral("input has no valid format yet (0.0 Hz, 0 ch)")));
}

TEST_F(DictationAudioTest, ConfigurationChangesRebuildUntilTheyComeTooFast) {
  // A Bluetooth microphone: the silent-engine check leaves it alone.
  UserDefaults::standard().set(QLatin1String(kDictationInputDeviceKey), QStringLiteral("headset"));
  auto tap = DictationMicTap::make();
  startTap(tap);
  auto engine = engineOf(tap);
  LogCapture log;
  engine->onChange();  // right after the pin, with the format unchanged: our own
  ASSERT_TRUE(pumpUntil([&] { return log.contains(QStringLiteral("ignoring the configuration change from our own mic pin")); }));
  EXPECT_EQ(tap->rebuilds(), 0);
  for (int change = 1; change <= 6; ++change) {
    engine->format = MicEngine::Format{change % 2 ? 44100.0 : 48000.0, 2, true};  // the device really changed
    engine->onChange();
    // The next change comes once this rebuild is done, so its new format is not read as this one's.
    ASSERT_TRUE(pumpUntil([&] {
      return change == 6 ? !faults.isEmpty()
                         : log.lines().filter(QStringLiteral("mic tap rebuilt after the device change")).size() == change;
    }))
        << "change " << change << ", rebuilds " << tap->rebuilds() << "\n"
        << log.lines().join(u'\n').toStdString();
  }
  EXPECT_EQ(log.lines().filter(QStringLiteral("rebuilding the mic tap")).size(), 5);
  ASSERT_EQ(faults.size(), 1);
  EXPECT_EQ(faults[0], QStringLiteral("the audio device kept changing (6 rebuilds in 3 s)"));
}

TEST_F(DictationAudioTest, ASilentWiredMicGetsOneFreshEngine) {
  auto tap = DictationMicTap::make();
  LogCapture log;
  startTap(tap);
  EXPECT_TRUE(pumpUntil([&] { return log.contains(QStringLiteral("rebuilding on a fresh engine")); }, 3000));
  EXPECT_TRUE(pumpUntil([&] { return log.contains(QStringLiteral("still no audio after a fresh engine")); }, 3000));
  std::scoped_lock guard(enginesLock);
  EXPECT_EQ(engines.size(), 2u);  // the tap's first engine and the fresh one
}

}  // namespace
}  // namespace brevio
