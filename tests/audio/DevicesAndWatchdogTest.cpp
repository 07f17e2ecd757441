#include "FakeAudio.h"
#include "audio/AudioInputDevices.h"
#include "audio/EngineReleasePolicy.h"
#include "audio/SystemAudioWatchdog.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::FakeDirectory;
namespace Devices = AudioInputDevices;

class InputDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = std::make_shared<FakeDirectory>();
    Devices::setDirectory(directory);
    lidFolder = test::makeTempFolder(QStringLiteral("lid"));
    Devices::setLidFolder(lidFolder);
  }
  void TearDown() override {
    Devices::setDirectory(nullptr);
    Devices::setLidFolder({});
  }
  void setLid(const char* state) {
    QDir().mkpath(lidFolder + QStringLiteral("/LID0"));
    QFile file(lidFolder + QStringLiteral("/LID0/state"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("state:      ") + state + "\n");
  }
  static PulseSourceInfo monitor(std::uint32_t index, const QString& name) {
    PulseSourceInfo info = FakeDirectory::source(index, name);
    info.isMonitor = true;
    info.isHardware = false;
    info.bus.clear();
    return info;
  }

  std::shared_ptr<FakeDirectory> directory;
  QString lidFolder;
};

TEST_F(InputDevicesTest, TransportFromTheDeviceProperties) {
  struct Case {
    QString bus;
    QString formFactor;
    bool hardware;
    std::uint32_t transport;
  };
  const Case cases[] = {
      {QStringLiteral("pci"), QStringLiteral("internal"), true, Transport::builtIn},
      {QStringLiteral("usb"), {}, true, Transport::usb},
      {QStringLiteral("bluetooth"), QStringLiteral("headset"), true, Transport::bluetooth},
      {QStringLiteral("pci"), {}, true, Transport::pci},
      {{}, {}, false, Transport::virtualDevice},
      {{}, {}, true, 0},
  };
  for (const auto& c : cases) {
    auto info = FakeDirectory::source(1, QStringLiteral("x"), c.bus, c.formFactor);
    info.isHardware = c.hardware;
    EXPECT_EQ(Devices::transportOf(info), c.transport) << c.bus.toStdString() << "/" << c.formFactor.toStdString();
  }
}

TEST_F(InputDevicesTest, MonitorsAndVirtualSourcesAreHidden) {
  auto remap = FakeDirectory::source(3, QStringLiteral("remapped"), {});
  remap.isHardware = false;
  directory->list = {monitor(0, QStringLiteral("speaker.monitor")), FakeDirectory::source(1, QStringLiteral("usb_mic")),
                     remap};
  EXPECT_EQ(Devices::inputDevices().size(), 3u);
  ASSERT_EQ(Devices::available().size(), 1u);
  EXPECT_EQ(Devices::available()[0].uid, QStringLiteral("usb_mic"));
}

TEST_F(InputDevicesTest, ResolvingAStoredChoice) {
  directory->list = {monitor(0, QStringLiteral("speaker.monitor")), FakeDirectory::source(1, QStringLiteral("usb_mic"))};
  EXPECT_EQ(Devices::device(QStringLiteral("  usb_mic\n")), Devices::Resolution(Devices::Chosen{Devices::available()[0]}));
  EXPECT_EQ(Devices::device(QStringLiteral("gone_mic")), Devices::Resolution(Devices::Missing{QStringLiteral("gone_mic")}));
  EXPECT_EQ(Devices::device(QStringLiteral("speaker.monitor")), Devices::Resolution(Devices::Automatic{}));
  EXPECT_EQ(Devices::device(QStringLiteral("   ")), Devices::Resolution(Devices::Automatic{}));
  EXPECT_EQ(Devices::device(std::nullopt), Devices::Resolution(Devices::Automatic{}));
  directory->list.clear();
  EXPECT_EQ(Devices::device(QStringLiteral("usb_mic")), Devices::Resolution(Devices::Missing{QStringLiteral("usb_mic")}));
}

TEST_F(InputDevicesTest, DropHiddenChoicesKeepsMissingDevices) {
  directory->list = {monitor(0, QStringLiteral("speaker.monitor"))};
  Devices::setChosenUID(QStringLiteral("speaker.monitor"), QLatin1String(kMeetingInputDeviceKey));
  Devices::setChosenUID(QStringLiteral("unplugged"), QLatin1String(kDictationInputDeviceKey));
  Devices::dropHiddenChoices();
  EXPECT_FALSE(Devices::storedChoice(QLatin1String(kMeetingInputDeviceKey)));
  EXPECT_EQ(Devices::storedChoice(QLatin1String(kDictationInputDeviceKey)), QStringLiteral("unplugged"));
  Devices::setChosenUID(std::nullopt, QLatin1String(kDictationInputDeviceKey));
  EXPECT_FALSE(UserDefaults::standard().hasStoredValue(QLatin1String(kDictationInputDeviceKey)));
}

TEST_F(InputDevicesTest, SubstituteRuleTable) {
  const AudioInputDevice builtIn{1, QStringLiteral("internal"), QStringLiteral("Internal"), Transport::builtIn};
  const AudioInputDevice usb{2, QStringLiteral("usb"), QStringLiteral("USB"), Transport::usb};
  const AudioInputDevice headset{3, QStringLiteral("bt"), QStringLiteral("Headset"), Transport::bluetooth};
  const AudioInputDevice phone{4, QStringLiteral("phone"), QStringLiteral("Phone"), Transport::continuityWireless};
  const AudioInputDevice remap{5, QStringLiteral("remap"), QStringLiteral("Remap"), Transport::virtualDevice};
  struct Case {
    const char* name;
    bool lidClosed;
    std::optional<AudioInputDevice> current;
    std::vector<AudioInputDevice> among;
    Devices::LidSubstitution answer;
  };
  const Case cases[] = {
      {"lid open", false, builtIn, {builtIn, usb}, Devices::Keep{}},
      {"not built-in", true, usb, {builtIn, usb}, Devices::Keep{}},
      {"wired beats bluetooth", true, builtIn, {headset, builtIn, usb}, Devices::Use{usb}},
      {"bluetooth alone", true, builtIn, {builtIn, headset}, Devices::Use{headset}},
      {"never a phone or a virtual source", true, builtIn, {builtIn, phone, remap}, Devices::NoMic{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Devices::substitute(c.current, c.lidClosed, c.among), c.answer) << c.name;
  }
}

TEST_F(InputDevicesTest, TheLidRuleReadsTheLidState) {
  directory->list = {FakeDirectory::source(1, QStringLiteral("internal"), QStringLiteral("pci"), QStringLiteral("internal")),
                     FakeDirectory::source(2, QStringLiteral("usb_mic"))};
  EXPECT_FALSE(Devices::isLidClosed());  // no lid at all counts as open
  setLid("open");
  EXPECT_EQ(Devices::lidSubstitution(1u), Devices::LidSubstitution(Devices::Keep{}));
  setLid("closed");
  EXPECT_TRUE(Devices::isLidClosed());
  const auto answer = Devices::lidSubstitution(1u);
  ASSERT_TRUE(std::holds_alternative<Devices::Use>(answer));
  EXPECT_EQ(std::get<Devices::Use>(answer).device.uid, QStringLiteral("usb_mic"));
  EXPECT_EQ(Devices::lidSubstitution(2u), Devices::LidSubstitution(Devices::Keep{}));
  EXPECT_EQ(Devices::builtInMicrophone(), 1u);
}

TEST(EngineReleasePolicy, ReleasesOnlyAfterQuietHardwareAndAge) {
  EngineReleasePolicy<int> policy;
  EXPECT_FALSE(policy.releasable(0).nextCheck);  // nothing held
  policy.held.push_back({1, 100});
  policy.held.push_back({2, 105});
  auto early = policy.releasable(110);
  EXPECT_FALSE(early.item);
  EXPECT_EQ(early.nextCheck, 130.0);
  policy.lastChange = 110;  // a device change delays everything to 140
  EXPECT_EQ(policy.releasable(130).nextCheck, 140.0);
  auto first = policy.releasable(140);
  EXPECT_EQ(first.item, 1);
  EXPECT_EQ(first.nextCheck, 140.0);
  auto second = policy.releasable(140);
  EXPECT_EQ(second.item, 2);  // exactly 30 s qualifies
  EXPECT_FALSE(second.nextCheck);
  policy.held.push_back({3, 200});
  policy.lastChange = std::numeric_limits<double>::infinity();  // the watch failed: keep everything
  EXPECT_FALSE(policy.releasable(1e9).item);
}

// The watchdog's ticks, driven by the virtual clock.
class SystemAudioWatchdogTest : public ::testing::Test {
 protected:
  SystemAudioWatchdog::Runner makeRunner() {
    SystemAudioWatchdog::Runner::Engine engine;
    engine.isCapturing = [this] { return capturing; };
    engine.window = [this] { return window; };
    engine.resetWindow = [this] { resets += 1; };
    engine.rebuild = [this](const QString& reason) { rebuilds.push_back(reason); };
    return SystemAudioWatchdog::Runner(
        engine, [this] { return callActive; }, [this] { return current; }, [this] { return clockNow; },
        Milliseconds(15000), [this](const SystemAudioWatchdog::Event& event) { events.push_back(event.kind); });
  }

  bool capturing = true;
  bool callActive = true;
  bool current = true;
  double clockNow = 1000;
  std::optional<SystemAudioWatchdog::Window> window;
  int resets = 0;
  std::vector<QString> rebuilds;
  std::vector<SystemAudioWatchdog::Event::Kind> events;
};

TEST_F(SystemAudioWatchdogTest, SilentSystemSideDuringACallIsRebuiltThenStuck) {
  using Kind = SystemAudioWatchdog::Event::Kind;
  ScopedVirtualClock clock;
  auto runner = makeRunner();
  runner.start();
  clock->advance(Milliseconds(14999));
  EXPECT_EQ(resets, 0);
  clock->advance(Milliseconds(1));
  EXPECT_EQ(resets, 1);  // the first tick that sees the call only resets
  window = SystemAudioWatchdog::Window{120, 0, 0, 16000};
  clock->advance(Milliseconds(15000));
  ASSERT_EQ(events, std::vector<Kind>{Kind::rebuilding});
  EXPECT_EQ(rebuilds, std::vector<QString>{QLatin1String(SystemAudioWatchdog::kRebuildReason)});
  clockNow = 1150;
  clock->advance(Milliseconds(15000));
  EXPECT_EQ(events.back(), Kind::stuck);
  clockNow = 1601;
  clock->advance(Milliseconds(15000));
  EXPECT_EQ(events.back(), Kind::rebuilding);
  window = SystemAudioWatchdog::Window{30, 1000, 998, 0};  // zero ratio 0.998 is sound
  clock->advance(Milliseconds(15000));
  EXPECT_EQ(events.back(), Kind::recovered);
  runner.stop();
}

TEST_F(SystemAudioWatchdogTest, ThresholdsTable) {
  struct Case {
    const char* name;
    SystemAudioWatchdog::Window window;
    bool rebuilds;
  };
  const Case cases[] = {
      {"silent long enough", {120, 0, 0, 16000}, true},
      {"mic not loud enough", {120, 0, 0, 15999}, false},
      {"window too short", {119, 0, 0, 16000}, false},
      {"ratio 0.999 is silence", {120, 1000, 999, 16000}, true},
  };
  for (const auto& c : cases) {
    rebuilds.clear();
    auto runner = makeRunner();
    callActive = false;
    runner.tick();  // no call yet: nothing
    callActive = true;
    runner.tick();  // the call starts: a clean window
    window = c.window;
    runner.tick();
    EXPECT_EQ(!rebuilds.empty(), c.rebuilds) << c.name;
  }
}

TEST_F(SystemAudioWatchdogTest, ARunnerThatIsNoLongerCurrentStops) {
  ScopedVirtualClock clock;
  auto runner = makeRunner();
  runner.start();
  current = false;
  clock->advance(Milliseconds(15000));
  EXPECT_FALSE(runner.isRunning());
  EXPECT_EQ(resets, 0);
}

}  // namespace
}  // namespace brevio
