#include "dictation/pill/PillScope.h"
#include "dictation/pill/ScopeVoiceTracker.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

std::vector<VoiceFrame> steady(double from, double to, float level, double step = 0.01) {
  std::vector<VoiceFrame> frames;
  for (double at = from; at <= to + 1e-9; at += step) frames.push_back({at, level, 0.5f, 0.1f});
  return frames;
}

TEST(ScopeVoiceTracker, IngestsOnlyNewFramesAndKeepsTheNewest64) {
  ScopeVoiceTracker tracker;
  const std::vector<VoiceFrame> frames = steady(0, 0.99, 0.2f);
  tracker.ingest(frames);
  tracker.ingest(frames);
  EXPECT_EQ(tracker.frames().size(), 64u);
  EXPECT_NEAR(tracker.frames().back().at, 0.99, 1e-9);
}

TEST(ScopeVoiceTracker, RecordsARiseOnlyForALargeJumpAndNotTooSoon) {
  const struct {
    float jump;
    double secondAfter;
    std::size_t rises;
  } cases[] = {{0.19f, 0, 1}, {0.17f, 0, 0}, {0.19f, 0.1, 1}, {0.19f, 0.13, 2}};
  for (const auto& c : cases) {
    ScopeVoiceTracker tracker;
    tracker.ingest({{0.0, 0.1f, std::nullopt, 0}, {0.05, 0.1f + c.jump, std::nullopt, 0}});
    if (c.secondAfter > 0) {
      const double at = 0.05 + c.secondAfter;
      tracker.ingest({{at - 0.05, 0.1f, std::nullopt, 0}, {at, 0.1f + c.jump, std::nullopt, 0}});
    }
    EXPECT_EQ(tracker.rises().size(), c.rises) << c.jump << " " << c.secondAfter;
  }
}

TEST(ScopeVoiceTracker, ThePlayheadTrailsHoldsAndJumps) {
  ScopeVoiceTracker tracker;
  tracker.ingest(steady(0, 0.05, 0.3f));
  tracker.voice(0.016);
  EXPECT_NEAR(*tracker.playhead(), 0, 1e-9);
  EXPECT_FALSE(tracker.running());
  tracker.ingest(steady(0.06, 0.2, 0.3f));
  tracker.voice(0.016);
  EXPECT_TRUE(tracker.running());
  EXPECT_NEAR(*tracker.playhead(), 0.08, 1e-9);
  for (int i = 0; i < 20; ++i) tracker.voice(0.016);
  EXPECT_TRUE(tracker.lastHeld());
  EXPECT_EQ(tracker.lastLag(), 0);
  tracker.ingest(steady(0.21, 0.5, 0.3f));
  tracker.voice(0.016);
  EXPECT_TRUE(tracker.lastJumped());
  EXPECT_NEAR(*tracker.playhead(), 0.5 - 0.12, 1e-9);
}

TEST(ScopeVoiceTracker, OnsetDecaysFromTheRise) {
  ScopeVoiceTracker tracker;
  tracker.ingest({{0.0, 0.0f, std::nullopt, 0}, {0.05, 0.5f, std::nullopt, 0}, {0.15, 0.5f, std::nullopt, 0},
                  {0.27, 0.5f, std::nullopt, 0}});
  const ScopeVoice first = tracker.voice(0);  // playhead 0.15: 0.1 s after the rise
  EXPECT_NEAR(first.onset, std::exp(-0.1 / 0.11), 1e-9);
  EXPECT_EQ(first.level, 0.5);
}

TEST(PillScope, SettleAndSweepFollowTheirCurves) {
  PillScope scope;
  EXPECT_EQ(scope.settleFrame().fade, 1);
  scope.settleT = 0.3;
  EXPECT_EQ(scope.settleFrame().fade, 0);
  EXPECT_TRUE(PillScope::sweepDots(0.06, 29.5, 1).isEmpty());
  const QList<SweepDot> line = PillScope::sweepDots(0.3, 29.5, 1);
  EXPECT_EQ(line.size(), 43);
  EXPECT_NEAR(line.at(21).opacity, 0.9, 1e-9);
  EXPECT_NEAR(line.at(21).bounds.width(), 0.64, 1e-9);
  EXPECT_EQ(PillScope::stillFrame(0.4), PillScope::stillFrame(0.4));
}

TEST(MiniScopeDriver, AGapCountsAsNoTimeAndARepeatedTimeDoesNotStep) {
  MiniScopeDriver driver;
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(5'000'000, Qt::UTC);
  const PillScopeWeave first = driver.frame(start, {}, 0.5f);
  EXPECT_EQ(driver.frame(start, {}, 0.9f), first);
  const PillScopeWeave later = driver.frame(start.addMSecs(300), {}, 0.5f);
  EXPECT_EQ(later.fade, 1);
  EXPECT_FALSE(later.sweep);
}

}  // namespace
}  // namespace brevio
