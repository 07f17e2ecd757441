#include "dictation/pill/DictationHUDStyle.h"
#include "dictation/pill/PillChannel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

using Curve = DictationHUDStyle::Curve;

struct ProgressCase {
  Curve curve;
  double t;
  double duration;
  double expected;
};

TEST(PillCurve, ProgressMatchesTheKnownValues) {
  const ProgressCase cases[] = {
      {Curve::easeOut(), 0.06, 0.12, 0.684643},
      {Curve::easeOut(), 0.1, 0.12, 0.955502},
      {Curve::easeOut(), 0.12, 0.12, 1},
      {Curve::easeIn(), 0.09, 0.18, 0.315357},
      {Curve::springOf(0.28), 0.1, 0.5, 0.656026},
      {Curve::springOf(0.28), 0.25, 0.5, 0.975800},
      {Curve::springOf(0.28), 0.5, 0.5, 0.999836},
      {Curve{Curve::Kind::spring, 0, 0, 0.58, 1, 0.32, 0.85}, 0.1, 1, 0.642340},
      {Curve::easeOut(), 0.05, 0, 1},    // no duration: done
      {Curve::easeOut(), -1, 0.2, 0},    // before the start
      {Curve::easeOut(), 5, 0.2, 1},     // past the end
      {Curve::springOf(0), 5, 1, Curve::spring(1, 0.01, 1)},
  };
  for (const ProgressCase& c : cases)
    EXPECT_NEAR(c.curve.progress(c.t, c.duration), c.expected, 1e-5) << c.t << " of " << c.duration;
}

TEST(PillChannel, ARetargetCarriesItsVelocityAndFinishesOnTarget) {
  PillChannel channel;
  channel.snap(0);
  channel.retarget(10, 0, 0.2, Curve::linear());
  channel.advance(0.1);
  EXPECT_NEAR(channel.value, 5, 1e-6);
  EXPECT_NEAR(channel.velocity, 50, 1e-6);
  // Back again: the first step still moves on, carried by the old velocity.
  channel.retarget(0, 0, 0.2, Curve::linear());
  channel.advance(0.01);
  EXPECT_GT(channel.value, 5 - 0.25);
  EXPECT_NEAR(channel.value, 5 - 0.25 + 50 * 0.01 * std::exp(-0.01 / 0.08), 1e-6);
  for (int i = 0; i < 100 && !channel.isFinished(); ++i) channel.advance(1.0 / 60);
  EXPECT_TRUE(channel.isFinished());
  EXPECT_EQ(channel.value, 0);
  EXPECT_EQ(channel.velocity, 0);
}

TEST(PillChannel, WaitsOutItsDelayAndAZeroStepOnlyCompletesZeroDurations) {
  PillChannel channel;
  channel.snap(1);
  channel.restart(0, 1, 0.1, 0.14, Curve::easeOut());
  channel.advance(0.05);
  EXPECT_EQ(channel.value, 0);
  EXPECT_EQ(channel.velocity, 0);
  PillChannel jump;
  jump.snap(0);
  jump.retarget(3, 0, 0, Curve::easeOut());
  jump.advance(0);
  EXPECT_TRUE(jump.isFinished());
  EXPECT_EQ(jump.value, 3);
}

}  // namespace
}  // namespace brevio
