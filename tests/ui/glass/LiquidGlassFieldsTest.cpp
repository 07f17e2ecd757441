#include "ui/glass/LiquidGlassFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace brevio {
namespace {

using LiquidGlassFields::Key;

Key key(int width, int height, bool floating, double scale = 1, double top = 18, double bottom = 20) {
  return {width, height, top, bottom, floating, scale, LiquidGlassLook().bakeToken()};
}

std::int64_t steadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class LiquidGlassFieldsTest : public ::testing::Test {
 protected:
  void SetUp() override { LiquidGlassFields::purgeCache(); }
  void TearDown() override { LiquidGlassFields::purgeCache(); }
};

TEST_F(LiquidGlassFieldsTest, ShapesUnderNinePixelsHaveNoFields) {
  EXPECT_EQ(LiquidGlassFields::raw(key(8, 100, true), {}), nullptr);
  EXPECT_EQ(LiquidGlassFields::raw(key(100, 8, true), {}), nullptr);
  const auto raw = LiquidGlassFields::raw(key(9, 9, true, 1, 0, 2), {});
  ASSERT_NE(raw, nullptr);
  for (std::size_t size : {raw->mask.size(), raw->dist.size(), raw->nx.size(), raw->ny.size(), raw->amp.size(),
                           raw->kappa.size(), raw->slope.size(), raw->corner.size(), raw->dx.size(), raw->dy.size()})
    EXPECT_EQ(size, 81u);
}

TEST_F(LiquidGlassFieldsTest, TheCacheKeepsTwoShapesAndForgetsUnusedOnes) {
  const auto first = LiquidGlassFields::raw(key(40, 30, true), {});
  EXPECT_EQ(LiquidGlassFields::raw(key(40, 30, true), {}), first);  // the same arrays
  LiquidGlassFields::raw(key(41, 30, true), {});
  EXPECT_EQ(LiquidGlassFields::raw(key(40, 30, true), {}), first);  // refreshed: now the newest
  LiquidGlassFields::raw(key(42, 30, true), {});
  EXPECT_EQ(LiquidGlassFields::cachedCount(), 2);
  EXPECT_EQ(LiquidGlassFields::raw(key(40, 30, true), {}), first);  // 41 was the least recently used
  LiquidGlassFields::sweep(steadyNowMs() + 119000);
  EXPECT_EQ(LiquidGlassFields::cachedCount(), 2);
  LiquidGlassFields::sweep(steadyNowMs() + 121000);
  EXPECT_EQ(LiquidGlassFields::cachedCount(), 0);
}

TEST_F(LiquidGlassFieldsTest, MasksAreSymmetricAndTheNotchIsInsetHalfAPoint) {
  const int w = 120, h = 60;
  const auto notch = LiquidGlassFields::raw(key(w, h, false, 2, 9, 10), {});
  ASSERT_NE(notch, nullptr);
  for (int y = 0; y < h; ++y) {
    EXPECT_LT(notch->mask[std::size_t(y * w)], 128) << y;
    EXPECT_LT(notch->mask[std::size_t(y * w + w - 1)], 128) << y;
    for (int x = 0; x < w; ++x) {
      ASSERT_NEAR(notch->mask[std::size_t(y * w + x)], notch->mask[std::size_t(y * w + (w - 1 - x))], 1) << x << "," << y;
    }
  }
  const auto card = LiquidGlassFields::raw(key(w, h, true, 1, 0, 12), {});
  ASSERT_NE(card, nullptr);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      ASSERT_NEAR(card->mask[std::size_t(y * w + x)], card->mask[std::size_t(y * w + (w - 1 - x))], 1);
      ASSERT_NEAR(card->mask[std::size_t(y * w + x)], card->mask[std::size_t((h - 1 - y) * w + x)], 1);
    }
  for (std::size_t i = 0; i < card->mask.size(); ++i) {
    if (card->mask[i] < 128) {
      ASSERT_EQ(card->dist[i], 0.0f) << i;
    }
  }
}

TEST_F(LiquidGlassFieldsTest, OnAStraightEdgeTheBumpPeaksTwelveHundredthsOfTheRimInside) {
  const int w = 400, h = 300;
  const auto raw = LiquidGlassFields::raw(key(w, h, true, 1, 0, 20), {});
  ASSERT_NE(raw, nullptr);
  const int y = h / 2;
  int best = 0;
  for (int x = 0; x < 100; ++x)
    if (raw->amp[std::size_t(y * w + x)] > raw->amp[std::size_t(y * w + best)]) best = x;
  const std::size_t i = std::size_t(y * w + best);
  EXPECT_NEAR(raw->dist[i], 0.12 * 48, 1.0);
  EXPECT_NEAR(raw->amp[i], 30, 0.5);
  EXPECT_NEAR(raw->kappa[i], 0, 1e-3);
  EXPECT_NEAR(raw->corner[i], 0, 1e-5);
  // The normal points out of the left edge, and the pull follows it.
  EXPECT_NEAR(raw->nx[i], -1, 1e-3);
  EXPECT_LT(raw->dx[i], 0);
  // Far inside, the bump has died away.
  EXPECT_LT(raw->amp[std::size_t(y * w + w / 2)], 0.01);
}

TEST_F(LiquidGlassFieldsTest, TheDistanceFieldIsExactAndTheBlurKeepsConstants) {
  // A 5 × 5 mask, inside everywhere but the border ring.
  std::vector<std::uint8_t> mask(25, 0);
  for (int y = 1; y < 4; ++y)
    for (int x = 1; x < 4; ++x) mask[std::size_t(y * 5 + x)] = 255;
  const std::vector<float> dist = LiquidGlassFields::distanceField(mask, 5, 5);
  EXPECT_FLOAT_EQ(dist[12], 2);
  EXPECT_FLOAT_EQ(dist[6], 1);
  EXPECT_FLOAT_EQ(dist[0], 0);
  std::vector<float> constant(30, 3.5f);
  LiquidGlassFields::boxBlur(constant, 6, 5, 2);
  for (float value : constant) EXPECT_NEAR(value, 3.5f, 1e-5);
  std::vector<float> spike(49, 0);
  spike[24] = 49;
  LiquidGlassFields::boxBlur(spike, 7, 7, 0);
  EXPECT_EQ(spike[24], 49);
}

TEST_F(LiquidGlassFieldsTest, InACornerTheAmplitudeGrowsInwardAtMostTheSlopeLimit) {
  // One row: the distance grows by a pixel each step, the corner is full.
  std::vector<float> dist{0, 1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<float> amp{0, 9, 9, 9, 9, 9, 9, 9, 9};
  std::vector<float> corner(9, 1.0f);
  // limitSlope reads eight neighbours; a 9 × 1 field has only left and right.
  LiquidGlassFields::limitSlope(amp, dist, corner, 9, 1, 0.25f);
  for (int x = 1; x < 9; ++x) EXPECT_NEAR(amp[std::size_t(x)], std::min(9.0f, 0.75f * float(x)), 1e-5) << x;
}

}  // namespace
}  // namespace brevio
