// The graveyard's device watch on real sound servers of the test's own: it
// keeps hearing the devices once the server it first found has restarted, or
// when no server answered at the first retire and one comes up later.
#include "FakeAudio.h"
#include "PulseTestServer.h"
#include "audio/AudioEngineGraveyard.h"
#include "audio/PulseContext.h"
#include "platform/core/Clock.h"
#include "support/PumpUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace brevio {
namespace {

using test::PulseTestServer;
using test::pumpUntil;
using test::ServerArrival;

// The graveyard is the process's: a case's clock starts after every change
// that the cases before it noted, on the steady clock or on their own.
Milliseconds& nextCaseStart() {
  static Milliseconds start{0};
  return start;
}

class GraveyardDeviceWatchTest : public testing::TestWithParam<ServerArrival> {
 protected:
  void SetUp() override { clock->advance(std::max(SystemClock().monotonic(), nextCaseStart())); }
  void TearDown() override {
    if (listener != 0) PulseContext::removeChangeListener(listener);
    stopServer();
    AudioEngineGraveyard::sweepNow();
    nextCaseStart() = clock->monotonic() + Milliseconds(1);
  }

  // Returns once the process's connection to it has seen the server go: the
  // graveyard hears that as a change.
  void stopServer() {
    if (!server) return;
    const auto connection = PulseContext::shared();
    server.reset();
    EXPECT_TRUE(pumpUntil([&] { return !connection || !connection->isReady(); }));
  }

  // Until the server is the one the watch did not find first. False (the case
  // ended) when no daemon started.
  bool reachAnotherServer() {
    QString why;
    if (GetParam() == ServerArrival::cameUpLate) {
      PulseTestServer::pointAtNoServer();
      AudioEngineGraveyard::ensureDeviceWatch();
      server = PulseTestServer::start(&why);
    } else {
      server = PulseTestServer::start(&why);
      if (!server) return reportNotStarted(why);
      AudioEngineGraveyard::ensureDeviceWatch();
      stopServer();
      server = PulseTestServer::start(&why);
    }
    if (!server) return reportNotStarted(why);
    return true;
  }
  static bool reportNotStarted(const QString& why) {
    PulseTestServer::reportNotStarted(why);
    return false;
  }

  // Plugs in a device; returns once a listener added after the graveyard's
  // has heard it.
  void plugInDevice() {
    listener = PulseContext::addChangeListener([this](PulseContext::Change change) {
      if (change == PulseContext::Change::devices) devicesHeard += 1;
    });
    ASSERT_TRUE(server->pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                               QStringLiteral("sink_name=usb_in"), QStringLiteral("rate=48000"),
                               QStringLiteral("channels=2")}));
    ASSERT_TRUE(pumpUntil([&] { return devicesHeard.load() > 0; }));
  }

  void advanceAndSweep(Milliseconds by) {
    clock->advance(by);
    AudioEngineGraveyard::sweepNow();
  }

  ScopedVirtualClock clock;
  std::unique_ptr<PulseTestServer> server;
  std::atomic<int> devicesHeard{0};
  int listener = 0;
};

TEST_P(GraveyardDeviceWatchTest, ADeviceChangeOnTheServerOfTheMomentKeepsARetiredEngine) {
  if (!reachAnotherServer()) return;
  auto engine = std::make_shared<test::FakeEngine>();
  const std::weak_ptr<MicEngine> retired = engine;
  AudioEngineGraveyard::retire(std::move(engine));
  // The app's next look at the devices connects to the server of the moment.
  ASSERT_TRUE(PulseContext::shared());

  clock->advance(Milliseconds(20000));
  ASSERT_NO_FATAL_FAILURE(plugInDevice());
  advanceAndSweep(Milliseconds(15000));
  EXPECT_FALSE(retired.expired()) << "freed 35 s after its retirement, 15 s after a device change";

  advanceAndSweep(Milliseconds(120000));
  EXPECT_TRUE(retired.expired()) << "kept after two minutes of quiet devices";
}

INSTANTIATE_TEST_SUITE_P(Servers, GraveyardDeviceWatchTest,
                         testing::Values(ServerArrival::restarted, ServerArrival::cameUpLate),
                         [](const testing::TestParamInfo<ServerArrival>& arrival) {
                           return arrival.param == ServerArrival::restarted ? "Restarted" : "CameUpLate";
                         });

}  // namespace
}  // namespace brevio
