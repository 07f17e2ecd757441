#include "ui/IconChoreographies.h"
#include "ui/IconMotion.h"

#include "platform/core/FeatureSwitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace brevio {
namespace {

using Kind = IconMotionStep::Kind;

IconMotionStep makeStep(int layer, MotionChannel channel, Kind kind, double value, IconSpring spring = {0.42, 0.45},
                        double delay = 0, bool strict = false) {
  IconMotionStep s;
  s.layer = layer;
  s.channel = channel;
  s.kind = kind;
  s.value = value;
  s.spring = spring;
  s.delay = delay;
  s.strict = strict;
  return s;
}

// Ticks at 240 per second from `from` to `to` seconds of motion time.
void run(IconMotionEngine& engine, double& now, double seconds, double peakOf = -1, int slot = 0,
         MotionChannel channel = MotionChannel::sx, double* peak = nullptr) {
  const int ticks = int(std::lround(seconds * 240));
  for (int i = 0; i < ticks; ++i) {
    now += 1 / 240.0;
    engine.tick(now);
    if (peak && peakOf >= 0) *peak = std::max(*peak, std::abs(engine.value(slot, channel) - peakOf));
  }
}

bool atRest(const IconMotionEngine& engine) {
  for (int s = 0; s < engine.slotCount(); ++s)
    for (int c = 0; c < motionChannelCount; ++c) {
      const auto ch = static_cast<MotionChannel>(c);
      if (engine.value(s, ch) != motionRestValue(ch)) return false;
    }
  return true;
}

TEST(IconMotionEngine, SpringPeakIsTheLargestSwingOfAUnitImpulse) {
  EXPECT_NEAR(springPeak(0.5, 1.0), 1 / (2 * std::numbers::pi / 0.5 * std::numbers::e), 1e-12);
  EXPECT_EQ(springPeak(0.5, 1.0), springPeak(0.5, 3.0));
  // A kick of 0.3 on an underdamped channel at rest swings to about rest +
  // 0.3; an overdamped one, sized by the critical peak, swings less.
  for (IconSpring spring : {IconSpring{0.42, 0.45}, IconSpring{0.5, 0.85}, IconSpring{0.3, 1.2}}) {
    IconMotionEngine engine;
    engine.configure({QPointF(12, 12)});
    engine.apply(makeStep(0, MotionChannel::ty, Kind::kick, 0.3, spring));
    double now = 0, peak = 0;
    engine.tick(now);
    run(engine, now, 1.5, 0, 0, MotionChannel::ty, &peak);
    if (spring.damping < 1)
      EXPECT_NEAR(peak, 0.3, 0.015) << spring.response << "/" << spring.damping;
    else
      EXPECT_LT(peak, 0.3);
    EXPECT_TRUE(engine.isSettled());
  }
}

TEST(IconMotionEngine, SetThenToJumpsAndSpringsBack) {
  IconMotionEngine engine;
  engine.configure({QPointF(12, 12)});
  engine.start(true, IconChoreo{{makeStep(-1, MotionChannel::sx, Kind::set, 0.6, {0.5, 0.85}),
                                 makeStep(-1, MotionChannel::sx, Kind::to, 1, {0.42, 0.45})},
                                std::nullopt});
  EXPECT_EQ(engine.value(1, MotionChannel::sx), 0.6);
  double now = 10;
  engine.tick(now);  // the first tick only records its time
  EXPECT_EQ(engine.value(1, MotionChannel::sx), 0.6);
  run(engine, now, 2);
  EXPECT_EQ(engine.value(1, MotionChannel::sx), 1.0);
  EXPECT_TRUE(engine.isSettled());
}

TEST(IconMotionEngine, StepsOnMissingLayersFallBackOrDrop) {
  IconMotionEngine engine;
  engine.configure({QPointF(0, 0), QPointF(1, 1)});  // two layers, slots 0..2
  struct Case {
    IconMotionStep step;
    std::optional<int> slot;
  };
  const QList<Case> cases{
      {makeStep(1, MotionChannel::sx, Kind::kick, 1), 1},
      {makeStep(3, MotionChannel::sx, Kind::kick, 1), 2},
      {makeStep(3, MotionChannel::sx, Kind::kick, 1, {}, 0, true), std::nullopt},
      {makeStep(3, MotionChannel::op, Kind::to, 0.5), std::nullopt},
      {makeStep(-1, MotionChannel::op, Kind::to, 0.5, {}, 0, true), 2},
  };
  for (const Case& c : cases) EXPECT_EQ(engine.slotIndex(c.step), c.slot) << c.step.layer;
  // A one-layer glyph has two slots: layer 0 still is its own slot.
  IconMotionEngine single;
  single.configure({QPointF(0, 0)});
  EXPECT_EQ(single.slotIndex(makeStep(0, MotionChannel::sx, Kind::kick, 1)), 0);
  // Before configuration nothing happens.
  IconMotionEngine bare;
  bare.apply(makeStep(0, MotionChannel::sx, Kind::set, 0.5));
  EXPECT_EQ(bare.slotCount(), 0);
}

TEST(IconMotionEngine, TicksAreClampedAndDueStepsApplyInTimeOrder) {
  IconMotionEngine engine;
  engine.configure({QPointF(12, 12)});
  engine.start(true, IconChoreo{{makeStep(0, MotionChannel::tx, Kind::set, 5, {}, 30),
                                 makeStep(0, MotionChannel::tx, Kind::set, 3, {}, 20),
                                 makeStep(0, MotionChannel::tx, Kind::set, 7, {}, 20)},
                                std::nullopt});
  engine.tick(100);
  engine.tick(102);  // two seconds later: the clock moves 0.05 s only
  EXPECT_NEAR(engine.clock(), 0.05, 1e-12);
  // Due at 20, 20, 30 ms: applied 3, 7 (scheduling order), then 5.
  EXPECT_EQ(engine.value(0, MotionChannel::tx), 5);
}

TEST(IconMotionEngine, TransformScalesAndTurnsAboutThePivotThenMoves) {
  IconMotionEngine engine;
  engine.configure({QPointF(10, 10)});
  engine.apply(makeStep(0, MotionChannel::sx, Kind::set, 2));
  engine.apply(makeStep(0, MotionChannel::rot, Kind::set, 90));
  engine.apply(makeStep(0, MotionChannel::tx, Kind::set, 1));
  const QPointF moved = engine.transform(0).map(QPointF(11, 10));
  // (11,10) is 1 right of the pivot: scaled to 2 right, turned clockwise to 2 down, moved 1 right.
  EXPECT_NEAR(moved.x(), 11, 1e-9);
  EXPECT_NEAR(moved.y(), 12, 1e-9);
}

TEST(IconMotionEngine, AHoldBeatsUntilReleasedThenSettles) {
  const std::optional<IconChoreo> mic = iconChoreography(AppIcon::microphone, IconMotionVariant::standard);
  ASSERT_TRUE(mic && mic->hold);
  IconMotionEngine engine;
  engine.configure(layerOrigins(AppIcon::microphone));
  engine.start(true, mic);
  double now = 0;
  engine.tick(now);  // first beat: up
  run(engine, now, 1.0);
  EXPECT_GT(engine.value(1, MotionChannel::sx), 1.04);  // breathing in
  run(engine, now, 1.0);                                 // the down beat fell at 1.1 s
  EXPECT_LT(engine.value(1, MotionChannel::sx), 1.04);
  run(engine, now, 1.0);  // up again at 2.2 s
  EXPECT_GT(engine.value(1, MotionChannel::sx), 1.02);
  EXPECT_FALSE(engine.isSettled());
  engine.start(false, mic);
  run(engine, now, 3);
  EXPECT_TRUE(engine.isSettled());
  EXPECT_TRUE(atRest(engine));
}

TEST(IconChoreo, LookupFollowsTheVariantTablesAndTheSwitch) {
  auto choreo = [](AppIcon icon, IconMotionVariant variant) { return iconChoreography(icon, variant); };
  EXPECT_EQ(choreo(AppIcon::trash, IconMotionVariant::nav)->steps,
            standardIconChoreos().at(AppIcon::trash).steps);
  const auto navMic = choreo(AppIcon::microphone, IconMotionVariant::nav);
  ASSERT_TRUE(navMic);
  EXPECT_FALSE(navMic->hold);
  EXPECT_EQ(navMic->steps.size(), 3);
  EXPECT_TRUE(choreo(AppIcon::trash, IconMotionVariant::lidHold)->hold);
  for (AppIcon still : {AppIcon::checkCircle, AppIcon::gift, AppIcon::webcam, AppIcon::lightbulb,
                        AppIcon::checkCircleFill})
    for (auto variant : {IconMotionVariant::standard, IconMotionVariant::nav, IconMotionVariant::lidHold})
      EXPECT_FALSE(choreo(still, variant)) << appIconName(still).toStdString();
  setFeatureSwitchEntry(featureSwitchKey(FeatureSwitch::IconMotion), false);
  EXPECT_FALSE(choreo(AppIcon::check, IconMotionVariant::standard));
  clearFeatureSwitchEntries();
  EXPECT_TRUE(choreo(AppIcon::check, IconMotionVariant::standard));
}

TEST(IconChoreo, BuildersMakeTheBreathAndTheWave) {
  const IconChoreo::Hold breath = breatheHold(1, {0});
  EXPECT_EQ(breath.interval, 1100);
  EXPECT_EQ(breath.up.size(), 4);
  EXPECT_EQ(breath.down.size(), 4);
  EXPECT_EQ(breath.release.size(), 4);
  EXPECT_EQ(breath.up.last().delay, 110);
  EXPECT_EQ(breath.release.last().delay, 0);

  const QList<IconMotionStep> wave = opacityWave({2, 1, 0}, 130);
  ASSERT_EQ(wave.size(), 12);
  const QList<double> delays{0, 55, 110, 120, 250, 380, 770, 861, 952, 1163, 1163, 1163};
  const QList<int> layers{2, 1, 0, 2, 1, 0, 0, 1, 2, 2, 1, 0};
  for (qsizetype i = 0; i < wave.size(); ++i) {
    EXPECT_NEAR(wave.at(i).delay, delays.at(i), 1e-9) << i;
    EXPECT_EQ(wave.at(i).layer, layers.at(i)) << i;
  }
  EXPECT_TRUE(opacityWave({}, 130).isEmpty());
  // Played out, the wave leaves all three layers opaque.
  IconMotionEngine engine;
  engine.configure(layerOrigins(AppIcon::speakerHigh));
  engine.start(true, IconChoreo{wave, std::nullopt});
  double now = 0;
  engine.tick(now);
  run(engine, now, 0.9);
  EXPECT_LT(engine.value(0, MotionChannel::op), 0.8);  // the wave on its way back
  run(engine, now, 3);
  for (int layer = 0; layer < 3; ++layer) EXPECT_EQ(engine.value(layer, MotionChannel::op), 1);
}

// Every choreography of every table, hovered and released, comes to rest.
TEST(IconChoreo, EveryChoreographyEndsAtRest) {
  for (const IconChoreoTable* table : {&standardIconChoreos(), &navIconChoreos(), &lidHoldIconChoreos()}) {
    for (const auto& [icon, choreo] : *table) {
      IconMotionEngine engine;
      engine.configure(layerOrigins(icon));
      engine.start(true, choreo);
      double now = 0;
      engine.tick(now);
      run(engine, now, 1.5);
      engine.start(false, choreo);
      run(engine, now, 15);  // the tag's swing is barely damped
      EXPECT_TRUE(engine.isSettled()) << appIconName(icon).toStdString();
      EXPECT_TRUE(atRest(engine)) << appIconName(icon).toStdString();
    }
  }
}

TEST(IconChoreo, FrozenEnginesShowTheUndelayedSteps) {
  const IconMotionEngine check = frozenIconEngine(AppIcon::check, IconMotionVariant::standard, 0);
  EXPECT_EQ(check.value(1, MotionChannel::sx), 0.5);
  EXPECT_EQ(check.value(1, MotionChannel::op), 0.2);
  const IconMotionEngine calendar = frozenIconEngine(AppIcon::calendar, IconMotionVariant::standard, 0);
  EXPECT_EQ(calendar.value(1, MotionChannel::sy), 1);  // only kicks: drawn at rest
  const IconMotionEngine half = frozenIconEngine(AppIcon::check, IconMotionVariant::standard, 0.5);
  const IconMotionEngine again = frozenIconEngine(AppIcon::check, IconMotionVariant::standard, 0.5);
  EXPECT_EQ(half.value(1, MotionChannel::sx), again.value(1, MotionChannel::sx));
  EXPECT_GT(half.value(1, MotionChannel::sx), 0.9);
}

}  // namespace
}  // namespace brevio
