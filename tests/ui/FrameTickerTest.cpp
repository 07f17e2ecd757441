#include "ui/Animation.h"

#include "platform/core/Clock.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

// A step that reads its value and only then asks whether it still moves,
// with time passing between the two reads as it does on a busy machine (less
// than half a frame, so the clock's own next frame stays ahead).
// The last value it applies has to be the target, not the one read just
// before the end.
TEST(FrameTicker, TheLastStepAppliesTheFinalValueWhenTheEndPassesBetweenItsReads) {
  struct Case {
    Curve curve;
    std::chrono::milliseconds between;
  };
  const Case cases[] = {
      // Each curve ends inside one step's wait between its two reads.
      {Curve::linear(0.088), 5ms},
      {Curve::easeOut(0.25), 6ms},
      {Curve::easeInOut(0.12), 7ms},
      {Curve::spring(0.4, 1.0), 7ms},
  };
  for (const Case& c : cases) {
    ScopedVirtualClock clock;
    QWidget widget;
    AnimatedValue value(32);
    double applied = value.value();
    int steps = 0;
    FrameTicker ticker(&widget, [&] {
      applied = value.value();
      ++steps;
      clock->advance(c.between);
      return value.isAnimating();
    });
    value.animateTo(147, c.curve);
    ticker.kick();
    clock->advance(2000ms);
    EXPECT_FALSE(ticker.isTicking());
    EXPECT_GT(steps, 3);
    EXPECT_EQ(applied, 147) << "after " << steps << " steps of a curve of " << c.curve.totalSeconds() << " s";
  }
}

TEST(FrameTicker, StopsOnceNothingMovesAndStartsAgainOnAKick) {
  ScopedVirtualClock clock;
  QWidget widget;
  AnimatedValue value(0);
  double applied = 0;
  FrameTicker ticker(&widget, [&] {
    applied = value.value();
    return value.isAnimating();
  });
  ticker.kick();
  EXPECT_FALSE(ticker.isTicking()) << "nothing moves";

  value.animateTo(10, Curve::linear(0.05));
  ticker.kick();
  EXPECT_TRUE(ticker.isTicking());
  clock->advance(200ms);
  EXPECT_FALSE(ticker.isTicking());
  EXPECT_EQ(applied, 10);
  EXPECT_EQ(clock->pendingTimerCount(), 0);
}

}  // namespace
}  // namespace brevio
