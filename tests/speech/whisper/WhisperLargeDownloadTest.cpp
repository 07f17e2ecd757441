#include "SpeechTestSupport.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "speech/whisper/WhisperLargeDownload.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;
using Kind = WhisperLargeDownload::Kind;

class LargeDownload : public testing::Test {
 protected:
  void SetUp() override {
    UserDefaults::standard().remove(QStringLiteral("whisperLargeFetchDay"));
    UserDefaults::standard().remove(QStringLiteral("whisperLargeFetchCount"));
    WhisperLargeDownload::Environment env = WhisperLargeDownload::Environment::standard();
    env.isCached = [this] { return cached; };
    env.busy = [this] { return busy; };
    env.metered = [] { return false; };
    env.freeBytes = [this]() -> std::optional<qint64> { return freeBytes; };
    env.fetch = [this](std::function<void(double)> progress) -> QCoro::Task<void> {
      ++fetches;
      progress(0.4);
      co_await Clock::shared().sleep(1000ms);
      if (fetchFails) throw std::runtime_error("connection reset");
      cached = installs;
    };
    environment = env;
    download = std::make_unique<WhisperLargeDownload>(env);
  }

  void settle(std::chrono::milliseconds by = 200ms) { test::advance(clock.clock, by, 1000ms); }

  ScopedVirtualClock clock;
  WhisperLargeDownload::Environment environment;
  std::unique_ptr<WhisperLargeDownload> download;
  bool cached = false;
  bool busy = false;
  bool fetchFails = false;
  bool installs = true;
  std::optional<qint64> freeBytes = 2000000000;
  int fetches = 0;
};

TEST_F(LargeDownload, CompleteModelIsReadyAndRunsHandlersOnce) {
  int ran = 0;
  download->onReady([&ran] { ++ran; });
  cached = true;
  EXPECT_EQ(download->startFetch(false).kind, Kind::ready);
  EXPECT_EQ(download->startFetch(true).kind, Kind::ready);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(fetches, 0);
}

TEST_F(LargeDownload, BusyWaitsForTheCallAndRechecksEveryThirtySeconds) {
  busy = true;
  EXPECT_EQ(download->startFetch(false).kind, Kind::waitingForCall);
  EXPECT_EQ(download->startFetch(true).kind, Kind::waitingForCall);
  settle(20000ms);
  busy = false;
  settle(11000ms);
  EXPECT_EQ(fetches, 1);
  settle(2000ms);
  EXPECT_EQ(download->status().kind, Kind::ready);
}

TEST_F(LargeDownload, MeteredAndShortOfSpaceWait) {
  download->env().metered = [] { return true; };
  EXPECT_EQ(download->startFetch(true).kind, Kind::waitingForWiFi);
  download->env().metered = [] { return false; };
  freeBytes = 1599999999;
  EXPECT_EQ(download->startFetch(true).kind, Kind::notEnoughSpace);
  freeBytes = 1600000000;
  EXPECT_EQ(download->startFetch(true).kind, Kind::downloading);
  freeBytes.reset();  // unreadable space does not block
  EXPECT_EQ(fetches, 0);
  settle();
  EXPECT_EQ(fetches, 1);
}

TEST_F(LargeDownload, PathWatchWaitsForTheFirstReportThenStartsOnItsOwn) {
  download->startPathWatch();
  // Until the first report of the network path nothing starts; the report
  // comes from the event loop, and a machine without a network-information
  // backend reports an unmetered path rather than waiting for ever.
  EXPECT_EQ(download->startFetch(false).kind, Kind::waitingForWiFi);
  EXPECT_EQ(fetches, 0);
  settle();
  EXPECT_EQ(fetches, 1);
  settle(2000ms);
  EXPECT_EQ(download->status().kind, Kind::ready);
}

TEST_F(LargeDownload, MeteredPathWaitsUntilItIsUnmetered) {
  download->startPathWatch();
  download->pathChanged(true);
  EXPECT_EQ(download->startFetch(false).kind, Kind::waitingForWiFi);
  download->pathChanged(false);
  settle();
  EXPECT_EQ(fetches, 1);
}

TEST_F(LargeDownload, ThreeAutomaticAttemptsADayThenOnlyManual) {
  LogCapture capture;
  UserDefaults::standard().set(QStringLiteral("whisperLargeFetchDay"),
                               WhisperLargeDownload::dayKey(clock->now().toLocalTime().date()));
  UserDefaults::standard().set(QStringLiteral("whisperLargeFetchCount"), 3);
  EXPECT_EQ(download->startFetch(false).kind, Kind::failed);
  EXPECT_TRUE(capture.contains(QStringLiteral("whisper large: automatic attempts used up for today")));
  fetchFails = true;
  EXPECT_EQ(download->startFetch(true).kind, Kind::downloading);
  EXPECT_TRUE(capture.contains(QStringLiteral("whisper large: fetch starts (manual, attempt 4 today)")));
  settle(2000ms);
  EXPECT_EQ(download->attemptsToday(), 4);
}

// A download the app quit in the middle of did not fail: three quits
// leave the day's automatic attempts whole, and only a failure counts,
// its reason kept for Settings to show.
TEST_F(LargeDownload, OnlyAFailedAttemptCounts) {
  for (int quit = 0; quit < 3; ++quit) {
    auto launch = std::make_unique<WhisperLargeDownload>(environment);
    EXPECT_EQ(launch->startFetch(false).kind, Kind::downloading);
    settle(300ms);  // under way, then the app quits
  }
  EXPECT_EQ(download->attemptsToday(), 0);
  fetchFails = true;
  EXPECT_EQ(download->startFetch(false).kind, Kind::downloading);
  settle(2000ms);
  EXPECT_EQ(download->attemptsToday(), 1);
  EXPECT_EQ(download->status(), WhisperLargeDownload::Status::failedBecause(QStringLiteral("connection reset")));
}

TEST_F(LargeDownload, DayKeyHasNoLeadingZerosAndOtherDaysCountZero) {
  EXPECT_EQ(WhisperLargeDownload::dayKey(QDate(2025, 3, 7)), QStringLiteral("2025-3-7"));
  UserDefaults::standard().set(QStringLiteral("whisperLargeFetchDay"), QStringLiteral("2001-1-1"));
  UserDefaults::standard().set(QStringLiteral("whisperLargeFetchCount"), 7);
  EXPECT_EQ(download->attemptsToday(), 0);
}

TEST_F(LargeDownload, IncompleteFetchFailsAndRetriesAfterTwoMinutes) {
  LogCapture capture;
  installs = false;
  EXPECT_EQ(download->startFetch(false).kind, Kind::downloading);
  settle(2000ms);
  EXPECT_EQ(download->status().kind, Kind::failed);
  EXPECT_TRUE(capture.contains(QStringLiteral("whisper large: fetch failed: weights incomplete")));
  settle(118000ms);
  EXPECT_EQ(fetches, 1);
  installs = true;
  settle(3000ms);
  EXPECT_EQ(fetches, 2);
  EXPECT_EQ(download->status().kind, Kind::ready);
}

TEST_F(LargeDownload, JoiningCallerGetsTheCurrentFractionThenReady) {
  EXPECT_EQ(download->startFetch(false).kind, Kind::downloading);
  settle(200ms);
  QVector<double> seen;
  auto joined = test::launch(download->fetch(true, [&seen](double f) { seen << f; }));
  settle(2000ms);
  ASSERT_TRUE(joined->done);
  EXPECT_FALSE(joined->error) << joined->errorText().toStdString();
  ASSERT_FALSE(seen.isEmpty());
  EXPECT_DOUBLE_EQ(seen.first(), 0.4);
  EXPECT_EQ(fetches, 1);
}

TEST_F(LargeDownload, WaitingCallerGetsTheDeferredText) {
  busy = true;
  auto deferred = test::launch(download->fetch(false));
  settle();
  ASSERT_TRUE(deferred->done);
  EXPECT_EQ(deferred->errorText(), QStringLiteral("Whisper downloads after your call"));
  fetchFails = true;
  busy = false;
  auto failed = test::launch(download->fetch(true));
  settle(2000ms);
  ASSERT_TRUE(failed->done);
  EXPECT_EQ(failed->errorText(), QStringLiteral("Whisper didn't download. Retry in Settings"));
}

}  // namespace
}  // namespace brevio
