#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio/MicRebuildGuard.h"
#include "audio/MicSilenceWatchdog.h"
#include "audio/MicTapHealth.h"

namespace brevio {
namespace {

using MicSilenceWatchdog::Action;
using Kind = MicRebuildGuard::Decision::Kind;

TEST(MicTapHealth, SummaryOfATapThatNeverCalledBack) {
  MicTapHealth health(1'000'000'000);
  EXPECT_EQ(health.summary(6'000'000'000),
            QStringLiteral("first-cb NONE after 5s, 0.0 cb/s, 0 fr/s, last-nonzero never, zero-ratio 0.00"));
}

TEST(MicTapHealth, CountsCallbacksZerosAndTheLastSound) {
  MicTapHealth health(1'000'000'000);
  health.recordCallback(4096, 1'500'000'000);
  health.recordCallback(4096, 2'000'000'000);
  const std::vector<float> chunk{0.0f, -0.0f, 0.5f, std::numeric_limits<float>::quiet_NaN()};
  health.record(chunk, 2'000'000'000);
  const auto s = health.snapshot(3'000'000'000);
  EXPECT_DOUBLE_EQ(s.firstCallbackDelay, 0.5);
  // The second delivery came half a second after the first.
  EXPECT_DOUBLE_EQ(s.callbacksPerSecond, 2.0);
  EXPECT_DOUBLE_EQ(s.framesPerSecond, 8192.0);
  EXPECT_DOUBLE_EQ(s.sinceLastNonzero, 1.0);
  EXPECT_DOUBLE_EQ(s.zeroRatio, 0.5);  // both zeros count, the NaN does not
  EXPECT_EQ(health.summary(3'000'000'000),
            QStringLiteral("first-cb 0.5s, 2.0 cb/s, 8192 fr/s, last-nonzero 1s ago, zero-ratio 0.50"));
}

// A stream that took long to start on a busy machine, read long after a
// stop, still gives the rate its source delivered at: 960 frames every 20 ms
// is 48 kHz, whenever the deliveries began and however long ago they ended.
TEST(MicTapHealth, RatesAreThoseOfTheDeliveries) {
  struct Case {
    std::uint64_t firstAt;
    std::uint64_t readAfterLast;
  };
  for (const Case c : {Case{100'000'000, 0}, Case{2'500'000'000, 0}, Case{2'500'000'000, 3'000'000'000}}) {
    MicTapHealth health(0);
    std::uint64_t at = c.firstAt;
    for (int i = 0; i <= 500; ++i, at += 20'000'000) health.recordCallback(960, at);
    const auto s = health.snapshot(at - 20'000'000 + c.readAfterLast);
    EXPECT_NEAR(s.framesPerSecond, 48000.0, 1e-6) << c.firstAt << " " << c.readAfterLast;
    EXPECT_NEAR(s.callbacksPerSecond, 50.0, 1e-9) << c.firstAt << " " << c.readAfterLast;
  }
}

TEST(MicTapHealth, OneDeliveryGivesNoRateYet) {
  MicTapHealth health(0);
  health.recordCallback(960, 1'000'000'000);
  const auto s = health.snapshot(2'000'000'000);
  EXPECT_FALSE(s.noFirstCallback);
  EXPECT_EQ(s.framesPerSecond, 0.0);
  EXPECT_EQ(s.callbacksPerSecond, 0.0);
}

// Ticks every 50 ms from 0 to `until` for a microphone that never delivers,
// with rebuilds that take no time; returns the times of every non-none action.
std::vector<std::pair<double, Action>> runDeadMic(double until) {
  MicSilenceWatchdog::Monitor monitor;
  std::vector<std::pair<double, Action>> actions;
  for (int i = 0; i * 50 / 1000.0 <= until + 1e-9; ++i) {
    const double now = i * 50 / 1000.0;
    const Action action = monitor.tick(0, now);
    if (action != Action::none) actions.emplace_back(std::round(now * 100) / 100, action);
  }
  return actions;
}

TEST(MicSilenceWatchdog, DeadMicClimbsTheRetryLadder) {
  const auto actions = runDeadMic(140);
  const std::vector<std::pair<double, Action>> expected{
      {10, Action::rebuildAndNotify}, {20, Action::rebuild},  {30, Action::rebuild}, {50, Action::rebuild},
      {80, Action::rebuild},          {110, Action::rebuild}, {140, Action::rebuild}};
  EXPECT_EQ(actions, expected);
}

// Zeros on the microphone while the other side talks are a dropout after
// 10 s. While the whole meeting is quiet they are one only once the
// microphone had been heard: at the start of a quiet meeting, before anyone
// spoke, the panel said "Your microphone dropped out" after 30 s.
TEST(MicSilenceWatchdog, ZerosWaitLongerWhenTheCallIsSilent) {
  struct Case {
    std::uint64_t loudSystem;
    bool heardFirst;
    double firstSilence;  // -1: never within 40 s
  };
  for (const auto& c : {Case{0, true, 30}, Case{0, false, -1}, Case{16000, false, 10}}) {
    MicSilenceWatchdog::Monitor monitor;
    double start = 0;
    if (c.heardFirst) {
      monitor.tick(0, 0);
      monitor.add(2400, 800 * 0.01, 800);
      ASSERT_EQ(monitor.tick(0, 0.05), Action::none);
      start = 0.05;
    }
    double silentAt = -1;
    for (int i = 0; i <= 800 && silentAt < 0; ++i) {
      const double now = start + i * 50 / 1000.0;
      monitor.add(2400, 0.0, 800);  // frames arrive, all zeros
      const auto action = monitor.tick(i == 0 ? 0 : c.loudSystem, now);
      if (action == Action::rebuildAndNotify) silentAt = now - start;
    }
    EXPECT_NEAR(silentAt, c.firstSilence, 0.051) << c.loudSystem << " heard first: " << c.heardFirst;
  }
}

TEST(MicSilenceWatchdog, HealthyTickAfterANoticeRestoresOnce) {
  MicSilenceWatchdog::Monitor monitor;
  for (int i = 0; i <= 200; ++i) monitor.tick(0, i * 50 / 1000.0);  // notified at 10 s
  ASSERT_TRUE(monitor.notified);
  monitor.add(2400, 800 * 0.01, 800);
  EXPECT_EQ(monitor.tick(0, 10.1), Action::restored);
  EXPECT_EQ(monitor.retryRung, 0);
  monitor.add(2400, 800 * 0.01, 800);
  EXPECT_EQ(monitor.tick(0, 10.15), Action::none);
}

TEST(MicSilenceWatchdog, SilenceLongAfterARebuildCountsAsFresh) {
  MicSilenceWatchdog::Monitor monitor;
  monitor.notified = true;
  monitor.lastRebuildAt = 0;
  monitor.tick(0, 700);                              // starts the run
  EXPECT_EQ(monitor.tick(0, 710), Action::rebuild);  // notified already: no second notice
}

TEST(MicSilenceWatchdog, FirstTickAfterAResetOnlyStartsTheRun) {
  MicSilenceWatchdog::Monitor monitor;
  monitor.add(100, 0, 100);
  monitor.resetRun();
  EXPECT_EQ(monitor.tick(1'000'000, 500), Action::none);
  ASSERT_TRUE(monitor.runStartedAt);
  EXPECT_EQ(*monitor.runStartedAt, 500);
}

TEST(MicRebuildGuard, ABurstSettlesIntoOneRebuild) {
  MicRebuildGuard guard;
  const double t = 100;
  const std::vector<std::pair<double, MicRebuildGuard::Decision>> expected{{t, {Kind::scheduled, t + 0.6}},
                                                                           {t + 0.5, {Kind::rescheduled, t + 1.1}},
                                                                           {t + 1.0, {Kind::rescheduled, t + 1.6}},
                                                                           {t + 1.5, {Kind::rescheduled, t + 2.0}},
                                                                           {t + 1.9, {Kind::rescheduled, t + 2.0}}};
  for (const auto& [at, decision] : expected) {
    const auto got = guard.request(at);
    EXPECT_EQ(got.kind, decision.kind) << at;
    EXPECT_NEAR(got.at, decision.at, 1e-9) << at;
  }
}

TEST(MicRebuildGuard, RequestsDuringARebuild) {
  struct Case {
    double after;
    Kind kind;
  };
  for (const auto& c : {Case{1, Kind::ignored}, Case{5, Kind::queued}, Case{20, Kind::scheduled}}) {
    MicRebuildGuard guard;
    guard.begin(100);
    const auto decision = guard.request(100 + c.after);
    EXPECT_EQ(decision.kind, c.kind) << c.after;
    if (c.kind == Kind::scheduled) {
      EXPECT_NEAR(decision.at, 100 + c.after + 0.6, 1e-9);
    }
  }
}

TEST(MicRebuildGuard, AQueuedRequestGetsAFollowUpAtFinish) {
  MicRebuildGuard guard;
  guard.begin(100);
  ASSERT_EQ(guard.request(105).kind, Kind::queued);
  const auto followUp = guard.finish(106);
  ASSERT_TRUE(followUp);
  EXPECT_NEAR(*followUp, 106.6, 1e-9);
  MicRebuildGuard quiet;
  quiet.begin(100);
  EXPECT_FALSE(quiet.finish(101));
  EXPECT_EQ(quiet.request(102).kind, Kind::ignored);  // less than 2 s after it ended
}

TEST(MicDeviceChase, ChasesThreeTimesThenGivesUp) {
  MicDeviceChase chase;
  using Answer = MicDeviceChase::Answer;
  const std::vector<Answer> expected{Answer::chase, Answer::chase, Answer::chase, Answer::giveUp, Answer::chase};
  for (const auto answer : expected) EXPECT_EQ(chase.step(1u, 2u), answer);
  EXPECT_EQ(chase.step(std::nullopt, std::nullopt), Answer::same);
  EXPECT_EQ(chase.consecutive, 0);
}

}  // namespace
}  // namespace brevio
