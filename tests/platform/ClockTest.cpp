#include "platform/core/Clock.h"

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <vector>

namespace brevio {
namespace {

using namespace std::chrono_literals;

TEST(VirtualClock, FiresTimersInDueOrderWithNowAtTheirDueTime) {
  VirtualClock clock;
  const QDateTime start = clock.now();
  std::vector<std::pair<QString, qint64>> fired;
  auto late = clock.schedule(3000ms, [&] { fired.emplace_back(QStringLiteral("late"), start.msecsTo(clock.now())); });
  auto early = clock.schedule(1000ms, [&] { fired.emplace_back(QStringLiteral("early"), start.msecsTo(clock.now())); });
  auto tie = clock.schedule(1000ms, [&] { fired.emplace_back(QStringLiteral("tie"), start.msecsTo(clock.now())); });
  clock.advance(2000ms);
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[0], std::make_pair(QStringLiteral("early"), qint64(1000)));
  EXPECT_EQ(fired[1], std::make_pair(QStringLiteral("tie"), qint64(1000)));
  EXPECT_EQ(start.msecsTo(clock.now()), 2000);
  clock.advance(1000ms);
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[2].first, QStringLiteral("late"));
}

TEST(VirtualClock, RepeatingTimerRunsAnHourInstantlyAndStopsWhenDropped) {
  VirtualClock clock;
  int ticks = 0;
  auto heartbeat = clock.schedule(10s, [&] { ++ticks; }, 10s);
  clock.advance(std::chrono::hours(1));
  EXPECT_EQ(ticks, 360);
  heartbeat.reset();
  clock.advance(std::chrono::hours(1));
  EXPECT_EQ(ticks, 360);
  EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST(VirtualClock, TimerScheduledFromACallbackFiresInTheSameAdvance) {
  VirtualClock clock;
  std::unique_ptr<ClockTimer> second;
  bool secondFired = false;
  auto first = clock.schedule(1s, [&] { second = clock.schedule(1s, [&] { secondFired = true; }); });
  clock.advance(2s);
  EXPECT_TRUE(secondFired);
}

TEST(VirtualClock, TellsATimerByWhenItIsDue) {
  VirtualClock clock;
  auto poll = clock.schedule(2s, [] {});
  auto dropped = clock.schedule(3s, [] {});
  dropped.reset();
  clock.advance(500ms);
  EXPECT_TRUE(clock.hasTimerDueIn(1500ms));
  EXPECT_FALSE(clock.hasTimerDueIn(2s));
  EXPECT_FALSE(clock.hasTimerDueIn(2500ms));
}

QCoro::Task<void> sleepAndRecord(Clock& clock, std::chrono::milliseconds duration, CancellationToken token,
                                 std::optional<bool>& result) {
  result = co_await clock.sleep(duration, token);
}

TEST(VirtualClock, SleepCompletesOnlyWhenTheClockReachesIt) {
  VirtualClock clock;
  std::optional<bool> result;
  auto task = sleepAndRecord(clock, 3600s, {}, result);
  clock.advance(3599s);
  EXPECT_FALSE(result.has_value());
  clock.advance(1s);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
}

TEST(VirtualClock, CancelledSleepWakesAtOnceWithFalse) {
  VirtualClock clock;
  CancellationSource source;
  std::optional<bool> result;
  auto task = sleepAndRecord(clock, 3600s, source.token(), result);
  source.cancel();
  QCoreApplication::processEvents();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(*result);
  clock.advance(3600s);  // the timer must not resume it a second time
  EXPECT_FALSE(*result);
}

TEST(SystemClock, ShortSleepCompletes) {
  SystemClock clock;
  const auto before = clock.monotonic();
  EXPECT_TRUE(QCoro::waitFor(clock.sleep(20ms)));
  EXPECT_GE((clock.monotonic() - before).count(), 15);
}

TEST(Clock, SharedCanBeReplacedForTests) {
  ScopedVirtualClock virtualClock;
  EXPECT_EQ(&Clock::shared(), &virtualClock.clock);
  const QDateTime before = Clock::shared().now();
  virtualClock->advance(5s);
  EXPECT_EQ(before.msecsTo(Clock::shared().now()), 5000);
}

}  // namespace
}  // namespace brevio
