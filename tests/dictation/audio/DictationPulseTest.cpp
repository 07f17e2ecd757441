// The dictation microphone and engine on a real sound server of the test's
// own: a microphone that disappears mid-take, a whole take of espeak-ng
// speech through the engine to text on the pocketsphinx stand-in, and the
// warm engine pool's device watch on a server that restarted or came up late.
#include "audio/FakeAudio.h"
#include "audio/PulseContext.h"
#include "audio/PulseTestServer.h"
#include "dictation/audio/DictationEnginePool.h"
#include "dictation/audio/DictationMicTap.h"
#include "dictation/engines/WhisperDictationEngine.h"
#include "platform/core/Log.h"
#include "speech/whisper/EngineFixture.h"
#include "speech/whisper/SpokenAudio.h"
#include "support/TestSupport.h"
#include "support/PumpUntil.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>

namespace brevio {
namespace {

using test::pumpUntil;

class DictationPulseTest : public testing::Test {
 protected:
  void SetUp() override {
    QString reason;
    server = test::PulseTestServer::start(&reason);
    if (!server) return test::PulseTestServer::reportNotStarted(reason);
    DictationEnginePool::resetForTesting();
  }
  void TearDown() override {
    if (server) server->stopPlayback();
  }

  // A new microphone on the server, made the default input; its module index.
  QString plugInMicrophone(const QString& name) {
    QString index;
    EXPECT_TRUE(server->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                               QStringLiteral("sink_name=") + name, QStringLiteral("rate=48000"),
                               QStringLiteral("channels=2")},
                              &index));
    EXPECT_TRUE(server->pactl({QStringLiteral("set-default-source"), name + QStringLiteral(".monitor")}));
    return index.trimmed();
  }

  std::unique_ptr<test::PulseTestServer> server;
};

TEST_F(DictationPulseTest, AMicrophoneUnpluggedMidTakeIsReplacedAndTheTakeGoesOn) {
  const QString module = plugInMicrophone(QStringLiteral("usb_in"));
  std::atomic<std::size_t> delivered{0};
  QStringList faults;
  auto tap = DictationMicTap::make();
  DictationMicTap::Config config;
  config.level = [](MicReading) {};
  config.sink = [&](const std::vector<float>& block) { delivered += block.size(); };
  config.onFault = [&](QString text) { faults << text; };
  LogCapture log;
  auto started = test::launch(tap->start(config));
  ASSERT_TRUE(pumpUntil([&] { return started->done; }, 10000));
  ASSERT_FALSE(started->error) << started->errorText().toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("mic set to")));
  const std::uint64_t epoch = DictationEnginePool::epoch();
  server->play(server->makeTone(440, 20, 2), QStringLiteral("usb_in"));
  ASSERT_TRUE(pumpUntil([&] { return delivered.load() > 8000; }, 10000));

  // Unplugged: the server ends the stream, and the desktop makes another
  // microphone the default.
  ASSERT_TRUE(server->pactl({QStringLiteral("unload-module"), module}));
  ASSERT_TRUE(server->pactl({QStringLiteral("set-default-source"), QStringLiteral("mic_a_in.monitor")}));
  ASSERT_TRUE(pumpUntil([&] { return log.contains(QStringLiteral("mic tap rebuilt after the device change")); }, 10000))
      << log.lines().join(u'\n').toStdString();
  const std::size_t before = delivered.load();
  server->play(server->makeTone(440, 20, 2), QStringLiteral("mic_a_in"));
  EXPECT_TRUE(pumpUntil([&] { return delivered.load() > before + 8000; }, 10000));
  EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
  EXPECT_TRUE(pumpUntil([&] { return DictationEnginePool::epoch() > epoch; }, 5000));

  tap->stop();
  ASSERT_TRUE(pumpUntil([&] { return tap->isStopped(); }, 5000));
  EXPECT_FALSE(DictationEnginePool::holdsWarmEngine());  // its devices changed during the take
}

TEST_F(DictationPulseTest, ASpokenTakeBecomesTextThroughTheEngine) {
  if (const std::string missing = test::standInSpeechMissing(); !missing.empty()) FAIL() << missing;
  ModelLoadCoordinator coordinator;
  ASSERT_TRUE(test::useStandInAsBase(coordinator));

  {
    WhisperDictationEngine engine;
    auto prepared = test::launch(engine.prepare());
    ASSERT_TRUE(pumpUntil([&] { return prepared->done && engine.ready(); }, 60000));

    std::vector<float> levels;
    auto started = test::launch(engine.startSession([&](const DictationUpdate& update) { levels.push_back(update.level); }));
    ASSERT_TRUE(pumpUntil([&] { return started->done; }, 10000));
    ASSERT_FALSE(started->error) << started->errorText().toStdString();
    // The clear, slow voice the stand-in recognizer hears well.
    const QString speech = test::makeTempFolder(QStringLiteral("speech")) + QStringLiteral("/take.wav");
    QProcess::execute(QStringLiteral("espeak-ng"),
                      {QStringLiteral("-v"), QStringLiteral("en-us+f2"), QStringLiteral("-s"), QStringLiteral("120"),
                       QStringLiteral("-w"), speech, QStringLiteral("please call me tomorrow morning about the meeting")});
    server->play(speech, QStringLiteral("mic_a_in"));
    ASSERT_TRUE(pumpUntil([&] { return engine.samples().size() > 16000 * 6; }, 30000));
    auto finished = test::launch(engine.finishSession());
    ASSERT_TRUE(pumpUntil([&] { return finished->done; }, 60000));
    ASSERT_FALSE(finished->error) << finished->errorText().toStdString();
    const QString heard = finished->value->toLower();
    EXPECT_TRUE(heard.contains(QStringLiteral("meeting")) || heard.contains(QStringLiteral("morning")) ||
                heard.contains(QStringLiteral("tomorrow")))
        << heard.toStdString();
    EXPECT_FALSE(levels.empty());
    EXPECT_TRUE(engine.lastTakePhases());
  }
  ModelLoadCoordinator::overrideShared(nullptr);
}

// The pool's device watch once the server it first found has restarted, or
// when no server answered as it started watching and one comes up later.
class DictationPoolWatchTest : public testing::TestWithParam<test::ServerArrival> {
 protected:
  void SetUp() override { DictationEnginePool::resetForTesting(); }
  void TearDown() override { DictationEnginePool::resetForTesting(); }

  static bool reportNotStarted(const QString& why) {
    test::PulseTestServer::reportNotStarted(why);
    return false;
  }

  // Until the pool has taken in the devices of a server it did not find
  // first. False (the case ended) when no daemon started.
  bool reachAnotherServer() {
    QString why;
    if (GetParam() == test::ServerArrival::cameUpLate) {
      test::PulseTestServer::pointAtNoServer();
      DictationEnginePool::watchDevices();
    } else {
      server = test::PulseTestServer::start(&why);
      if (!server) return reportNotStarted(why);
      DictationEnginePool::watchDevices();
      const auto first = PulseContext::shared();
      EXPECT_TRUE(first);
      const std::uint64_t before = DictationEnginePool::epoch();
      server.reset();
      EXPECT_TRUE(pumpUntil([&] { return !first || !first->isReady(); }));
      if (!pumpUntil([&] { return DictationEnginePool::epoch() > before; })) {
        ADD_FAILURE() << "the server's end went unheard";
        return false;
      }
    }
    server = test::PulseTestServer::start(&why);
    if (!server) return reportNotStarted(why);
    const std::uint64_t before = DictationEnginePool::epoch();
    // The next look at the devices connects to the server of the moment.
    EXPECT_TRUE(PulseContext::shared());
    if (!pumpUntil([&] { return DictationEnginePool::epoch() > before; })) {
      ADD_FAILURE() << "the new server went unheard";
      return false;
    }
    return true;
  }

  std::unique_ptr<test::PulseTestServer> server;
};

TEST_P(DictationPoolWatchTest, ADeviceChangeOnTheServerOfTheMomentDropsTheWarmEngine) {
  if (!reachAnotherServer()) return;
  DictationEnginePool::park(std::make_shared<test::FakeEngine>(), 0, DictationEnginePool::epoch());
  ASSERT_TRUE(DictationEnginePool::holdsWarmEngine());
  // A microphone plugged in and made the default input.
  ASSERT_TRUE(server->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                             QStringLiteral("sink_name=usb_in"), QStringLiteral("rate=48000"),
                             QStringLiteral("channels=2")}));
  ASSERT_TRUE(server->pactl({QStringLiteral("set-default-source"), QStringLiteral("usb_in.monitor")}));
  EXPECT_TRUE(pumpUntil([] { return !DictationEnginePool::holdsWarmEngine(); }));
}

INSTANTIATE_TEST_SUITE_P(Servers, DictationPoolWatchTest,
                         testing::Values(test::ServerArrival::restarted, test::ServerArrival::cameUpLate),
                         [](const testing::TestParamInfo<test::ServerArrival>& arrival) {
                           return arrival.param == test::ServerArrival::restarted ? "Restarted" : "CameUpLate";
                         });

}  // namespace
}  // namespace brevio
