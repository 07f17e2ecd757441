#include "ui/glass/LiquidGlassBakeRender.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace LiquidGlassBake;

LiquidGlassFields::Key key(int width, int height, double scale = 1, bool floating = true, double bottom = 20) {
  return {width, height, 18, bottom, floating, scale, LiquidGlassLook().bakeToken()};
}

QImage uniform(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
  image.fill(colour);
  return image;
}

QImage stripes(int width, int height) {
  QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixelColor(x, y, (x / 6 + y / 6) % 2 ? Qt::white : QColor(20, 40, 160));
  return image;
}

TEST(LiquidGlassBakeRenderTest, TheDefaultLookAtScaleTwoGivesTheseSizes) {
  const LiquidGlassLook look;
  EXPECT_EQ(marginPixels(48, 2), 96);
  EXPECT_EQ(frostRadius(look, 2), 13);
  const ComposeConstants k = composeConstants(key(1192, 810, 2, false), look, 1);
  EXPECT_DOUBLE_EQ(k.rimWidth, 96);
  EXPECT_NEAR(k.edgeLineWidth, 7.68, 1e-12);
  EXPECT_NEAR(k.flatRimWidth, 5.2, 1e-6);
  EXPECT_NEAR(k.fadeLead, -1.528, 0.001);
  EXPECT_DOUBLE_EQ(k.fadeEnd, 0);
  EXPECT_NEAR(k.keep, 1 - (0.35 - 0.11), 1e-6);
  EXPECT_NEAR(k.sheenGain, 0, 1e-9);
  EXPECT_NEAR(k.flatRimStrength, 0.9, 1e-6);
}

TEST(LiquidGlassBakeRenderTest, FrostRoundsHalfAwayFromZero) {
  EXPECT_EQ(frostRadius(LiquidGlassLook::fromOverrides({{"frost", 0.49}}), 1), 0);
  EXPECT_EQ(frostRadius(LiquidGlassLook::fromOverrides({{"frost", 0.5}}), 1), 1);
}

TEST(LiquidGlassBakeRenderTest, BusynessAndFlatness) {
  EXPECT_NEAR(backdropBusyness(*rgbaBytes(uniform(200, 200, QColor(90, 120, 200))), 20), 0, 1e-12);
  // Less than 2m + 5 pixels across: nothing to measure.
  EXPECT_EQ(backdropBusyness(*rgbaBytes(stripes(44, 200)), 20), 0);
  EXPECT_GT(backdropBusyness(*rgbaBytes(stripes(400, 400)), 20), 0.012);
  EXPECT_EQ(flatWeight(0, 0.004f, 0.012f), 1);
  EXPECT_EQ(flatWeight(0.0121, 0.004f, 0.012f), 0);
  EXPECT_NEAR(flatWeight(0.008, 0.004f, 0.012f), 0.5, 1e-6);
  // flatLow ≥ flatHigh: a hard switch at flatLow.
  EXPECT_EQ(flatWeight(0.0049, 0.005f, 0.001f), 1);
  EXPECT_EQ(flatWeight(0.0051, 0.005f, 0.001f), 0);
}

TEST(LiquidGlassBakeRenderTest, TooSmallShapesOrBackdropsGiveNoImage) {
  EXPECT_FALSE(render(key(8, 40), uniform(200, 200, Qt::gray), {}, 48));
  EXPECT_FALSE(render(key(40, 40), QImage(), {}, 48));
  const std::optional<QImage> tiny = render(key(9, 9, 1, true, 2), uniform(105, 105, Qt::gray), {}, 48);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->size(), QSize(9, 9));
}

TEST(LiquidGlassBakeRenderTest, GlassIsOpaqueInsideTheShapeAndClearOutside) {
  const LiquidGlassFields::Key shape = key(160, 100, 1, false, 20);
  const std::optional<QImage> baked = render(shape, stripes(160 + 96, 100 + 96), {}, 48);
  ASSERT_TRUE(baked);
  const auto raw = LiquidGlassFields::raw(shape, {});
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 160; ++x) {
      const int alpha = baked->pixelColor(x, y).alpha();
      ASSERT_EQ(alpha, raw->mask[std::size_t(y * 160 + x)] >= 128 ? 255 : 0) << x << "," << y;
    }
  EXPECT_EQ(baked->format(), QImage::Format_RGBA8888_Premultiplied);
}

TEST(LiquidGlassBakeRenderTest, AFlatBackdropIsWashedLessAndGetsALightRim) {
  const LiquidGlassFields::Key card = key(200, 120, 1, true, 20);
  const QColor blue(40, 80, 200);
  const std::optional<QImage> baked = render(card, uniform(200 + 96, 120 + 96, blue), {}, 48);
  ASSERT_TRUE(baked);
  // The middle: the backdrop, saturated about its luminance, kept at 1 − (0.35 − 0.11).
  const QColor middle = baked->pixelColor(100, 60);
  const double l = 0.2126 * 40 + 0.7152 * 80 + 0.0722 * 200;
  const double keep = 0.76;
  EXPECT_NEAR(middle.red(), std::clamp(l + (40 - l) * 1.6, 0.0, 255.0) * keep, 2);
  EXPECT_NEAR(middle.blue(), std::clamp(l + (200 - l) * 1.6, 0.0, 255.0) * keep, 2);
  // The left edge half-way down carries the soft rim: lighter than the middle.
  int edge = 0;
  while (baked->pixelColor(edge, 60).alpha() == 0) ++edge;
  EXPECT_GT(baked->pixelColor(edge, 60).red(), middle.red() + 40);
  // No rim along the bottom edge.
  int bottom = 119;
  while (baked->pixelColor(100, bottom).alpha() == 0) --bottom;
  EXPECT_LT(std::abs(baked->pixelColor(100, bottom).red() - middle.red()), 30);
}

}  // namespace
}  // namespace brevio
