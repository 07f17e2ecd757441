#include "ui/PillWeave.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

ScopeVoice voice(double level, std::optional<double> pitch = std::nullopt, double onset = 0) {
  return ScopeVoice{level, pitch, 0, onset};
}

TEST(PillWeave, ANewWeaveShowsOnlyItsLiveFigure) {
  const PillWeave weave;
  const QList<PillWeave::Figure> figures = weave.figures();
  ASSERT_EQ(figures.size(), 1);
  const PillWeave::Figure& f = figures.front();
  EXPECT_DOUBLE_EQ(f.a, 1.8);
  EXPECT_DOUBLE_EQ(f.c, 1.9);
  EXPECT_DOUBLE_EQ(f.d, 0.33);
  EXPECT_DOUBLE_EQ(f.ph, 0);
  EXPECT_DOUBLE_EQ(f.tw, 0);
  EXPECT_DOUBLE_EQ(f.e, 0);
  EXPECT_DOUBLE_EQ(f.es, 0);
  EXPECT_DOUBLE_EQ(f.weight, 1);
  EXPECT_DOUBLE_EQ(f.lift, 1);
}

TEST(PillWeave, EnergyFollowsTheLevelAboveTheFloor) {
  PillWeave weave;
  // 0.54 above the floor gives the full target; e rises with tau 0.02 s.
  weave.advance(voice(0.2 + 0.54 + 0.1), 0.01);
  const double floorAfter = weave.drive.floor;
  EXPECT_GT(floorAfter, 0.2);
  EXPECT_LT(floorAfter, 0.2 + 0.01);  // climbs slowly, tau 10 s
  const double target = 1.0;
  EXPECT_NEAR(weave.e, target * (1 - std::exp(-0.01 / 0.02)), 1e-12);

  // Quiet again: the floor drops almost at once and e falls with tau 0.12 s.
  PillWeave quiet = weave;
  quiet.advance(voice(0.0), 0.05);
  EXPECT_NEAR(quiet.e, weave.e * std::exp(-0.05 / 0.12), 1e-12);
  EXPECT_NEAR(quiet.drive.floor, floorAfter * std::exp(-0.05 / 0.05), 1e-12);
}

TEST(PillWeave, ASteadyLevelFadesOutAsTheFloorClimbs) {
  PillWeave weave;
  for (int i = 0; i < 100; ++i) weave.advance(voice(0.5), 0.1);  // 10 s, one time constant
  EXPECT_NEAR(weave.drive.floor, 0.5 - 0.3 * std::exp(-1.0), 1e-9);
  for (int i = 0; i < 300; ++i) weave.advance(voice(0.5), 0.1);  // 40 s
  EXPECT_LT(weave.e, 0.05);
}

TEST(PillWeave, PitchMovesOnlyWithALoudEnoughVoicedReading) {
  PillWeave weave;
  weave.advance(voice(0.9), 0.05);              // no pitch
  EXPECT_DOUBLE_EQ(weave.pitch, 0.45);
  weave.advance(voice(0.12, 0.9), 0.05);        // too quiet
  EXPECT_DOUBLE_EQ(weave.pitch, 0.45);
  weave.advance(voice(0.5, 0.9), 0.05);
  EXPECT_NEAR(weave.pitch, 0.45 + (0.9 - 0.45) * (1 - std::exp(-0.05 / 0.06)), 1e-12);
}

TEST(PillWeave, AnOnsetTwistsOnceUntilItFalls) {
  PillWeave weave;
  for (int i = 0; i < 5; ++i) weave.advance(voice(0.5, std::nullopt, 0.9), 0.01);
  EXPECT_DOUBLE_EQ(weave.twistTarget, 0.9);
  weave.advance(voice(0.5, std::nullopt, 0.8), 0.01);
  weave.advance(voice(0.5, std::nullopt, 0.95), 0.01);
  EXPECT_DOUBLE_EQ(weave.twistTarget, 1.8);
  // Too quiet to count, but wasOn still follows the reading.
  weave.advance(voice(0.1, std::nullopt, 0.0), 0.01);
  weave.advance(voice(0.15, std::nullopt, 0.9), 0.01);
  EXPECT_DOUBLE_EQ(weave.twistTarget, 1.8);
  EXPECT_DOUBLE_EQ(weave.wasOn, 0.9);
  weave.advance(voice(0.5, std::nullopt, 0.9), 0.01);
  EXPECT_DOUBLE_EQ(weave.twistTarget, 1.8);
}

TEST(PillWeave, TrailingCopiesComeFromTheRecentPast) {
  PillWeave weave;
  weave.advance(voice(0.6, 0.5), 0.016);
  ASSERT_EQ(weave.snaps.size(), 1);
  const QList<PillWeave::Figure> figures = weave.figures();
  ASSERT_EQ(figures.size(), 4);
  const double weights[] = {0.08, 0.16, 0.24};
  for (int i = 0; i < 3; ++i) {
    PillWeave::Figure expected = weave.snaps.front().figure;
    expected.weight = weights[i];
    EXPECT_NEAR(figures[i].weight, weights[i], 1e-12);
    EXPECT_DOUBLE_EQ(figures[i].a, expected.a);
  }
  EXPECT_EQ(figures.back(), weave.liveFigure());

  // Trimming keeps about the last 0.13 s and never fewer than two snaps.
  for (int i = 0; i < 60; ++i) weave.advance(voice(0.6, 0.5), 0.016);
  EXPECT_GE(weave.snaps.size(), 2);
  EXPECT_GE(weave.snaps.front().at, weave.clock - 0.13 - 0.016);
}

TEST(PillWeave, SnapsAtTheSameTimeInterpolateWithoutDividingByZero) {
  PillWeave weave;
  weave.advance(voice(0.6), 0.01);
  weave.advance(voice(0.9), 0.0);
  const std::optional<PillWeave::Figure> f = weave.figure(weave.clock);
  ASSERT_TRUE(f.has_value());
  EXPECT_TRUE(std::isfinite(f->a));
}

TEST(PillWeave, DotPathsFadeWeightAndLift) {
  PillWeave::Figure figure = PillWeave().liveFigure();
  EXPECT_TRUE(PillWeave::dotPaths({figure}, 0.001).isEmpty());
  PillWeave::Figure silent = figure;
  silent.weight = 0;
  EXPECT_TRUE(PillWeave::dotPaths({silent}, 1).isEmpty());

  PillWeave::Figure flat = figure;
  flat.lift = 0;
  flat.a = 8;
  flat.e = 1;
  const QList<PillWeave::DotPath> paths = PillWeave::dotPaths({flat}, 1);
  ASSERT_FALSE(paths.isEmpty());
  for (const auto& [path, opacity] : paths) {
    EXPECT_NEAR(path.boundingRect().center().y(), 17.5, 1e-6);
    EXPECT_GT(opacity, 0);
    EXPECT_LE(opacity, 1);
  }
  // At most 24 paths per strand.
  EXPECT_LE(paths.size(), 7 * 24);
}

TEST(PillWeave, AFullDotInTheMiddleLandsInTheTopBucket) {
  PillWeave::Figure figure;
  figure.a = 0;  // every strand on its own straight line
  figure.e = 0;
  figure.es = 1;
  figure.c = 1.9;
  figure.d = 0.33;
  const QList<PillWeave::DotPath> paths = PillWeave::dotPaths({figure}, 1);
  // The middle strand (index 3) lies on the centre line; its middle dots
  // have p = 1: bucket 24 at the strand's full opacity, radius = dot scale.
  const double dotScale = 1 * 0.4 + 0.32;
  const double strandOpacity = std::min(1.0, (0.18 + (0.45 + 0.2) * 1.1338934190276817) * 1.5);
  bool found = false;
  for (const auto& [path, opacity] : paths) {
    if (std::abs(opacity - 24 * strandOpacity / 24) > 1e-9) continue;
    const QRectF bounds = path.boundingRect();
    if (std::abs(bounds.center().y() - 17.5) > 1e-6) continue;
    EXPECT_NEAR(bounds.height(), 2 * dotScale, 1e-6);
    found = true;
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace brevio
