#include "platform/core/UserDefaults.h"
#include "ui/Glass.h"
#include "ui/Theme.h"
#include "ui/UiEnvironment.h"
#include "ui/glass/LiquidGlassTextScrim.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(GlassEnvironmentTest, AViewWithNoWriterSeesTheDefaults) {
  QWidget root;
  QWidget* child = new QWidget(&root);
  EXPECT_FALSE(UiEnvironment::screenshotSolid(child));
  EXPECT_FALSE(UiEnvironment::liquidGlassWithinWindow(child));
  EXPECT_EQ(UiEnvironment::liquidGlassPlates(child), 1.0);
  EXPECT_FALSE(UiEnvironment::liquidGlassInk(child));
}

TEST(GlassEnvironmentTest, AnInnerWriterHoldsOnlyInsideItsSubtree) {
  QWidget root;
  auto* outer = new QWidget(&root);
  auto* inner = new QWidget(outer);
  auto* deepest = new QWidget(inner);
  UiEnvironment::setLiquidGlassInk(outer, false);
  UiEnvironment::setLiquidGlassInk(inner, true);
  UiEnvironment::setLiquidGlassPlates(outer, 0.5);
  UiEnvironment::setLiquidGlassWithinWindow(&root, true);
  EXPECT_FALSE(UiEnvironment::liquidGlassInk(outer));
  EXPECT_TRUE(UiEnvironment::liquidGlassInk(deepest));
  EXPECT_EQ(UiEnvironment::liquidGlassPlates(deepest), 0.5);
  EXPECT_EQ(UiEnvironment::liquidGlassPlates(&root), 1.0);
  EXPECT_TRUE(UiEnvironment::liquidGlassWithinWindow(deepest));
}

TEST(GlassBackgroundTest, WhileCapturedTheCardIsTheOpaqueSolidFill) {
  for (const auto& [appearance, grey] : {std::pair{Appearance::dark, 0.137}, std::pair{Appearance::light, 0.945}}) {
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      Glass::paintBackground(painter, QRectF(0, 0, 100, 100), 18, appearance, true);
    }
    const QColor centre = image.pixelColor(50, 50);
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_NEAR(centre.redF(), grey, 0.003);
    EXPECT_EQ(centre.red(), centre.blue());
    // The corner lies outside the 18-point rounding.
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
  }
}

TEST(LiquidGlassTextScrimTest, TheCloudTakesTheLooksStrengthUnlessOverridden) {
  const LiquidGlassLook look;
  const LiquidGlassTextScrim plain;
  const std::optional<ScrimCloud> standard = plain.cloud(look, false, 0.5);
  ASSERT_TRUE(standard);
  EXPECT_DOUBLE_EQ(standard->opacity, 0.46 * 0.5);
  EXPECT_EQ(standard->feather, 28);
  LiquidGlassTextScrim overridden;
  overridden.opacityOverride = 0.3;
  overridden.featherOverride = 10;
  const std::optional<ScrimCloud> lighter = overridden.cloud(look, false, 0.5);
  ASSERT_TRUE(lighter);
  EXPECT_DOUBLE_EQ(lighter->opacity, 0.15);
  EXPECT_EQ(lighter->feather, 10);
  EXPECT_FALSE(plain.cloud(look, true, 1));
  LiquidGlassTextScrim off;
  off.enabled = false;
  EXPECT_FALSE(off.cloud(look, false, 1));
}

TEST(LiquidGlassTextScrimTest, TheMergedScrimSwitchIsOnUnlessSetToFalse) {
  QTemporaryDir folder;
  UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
  EXPECT_TRUE(LiquidGlassTextScrim::mergedScrimEnabled(defaults));
  defaults.set(QString::fromLatin1(kLiquidGlassMergedScrimKey), false);
  EXPECT_FALSE(LiquidGlassTextScrim::mergedScrimEnabled(defaults));
  defaults.set(QString::fromLatin1(kLiquidGlassMergedScrimKey), QStringLiteral("no"));
  EXPECT_TRUE(LiquidGlassTextScrim::mergedScrimEnabled(defaults));
}

TEST(LiquidGlassTextScrimTest, TheCloudIsDarkestBehindTheTextAndFadesOverTwoFeathers) {
  QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    LiquidGlassTextScrim::paintCloud(painter, QRectF(80, 90, 40, 20), ScrimCloud{0.46, 28});
  }
  EXPECT_NEAR(image.pixelColor(100, 100).alphaF(), 0.46, 0.02);
  // At the grown box's edge the blur has taken half.
  EXPECT_NEAR(image.pixelColor(100, 90 - 28).alphaF(), 0.23, 0.03);
  EXPECT_LT(image.pixelColor(100, 90 - 28 - 28).alphaF(), 0.02);
  EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
}

TEST(LiquidGlassTextScrimTest, AScrimInsideAScrimAddsNothing) {
  QWidget panel;
  panel.resize(300, 200);
  auto* outer = new QWidget(&panel);
  outer->setGeometry(20, 20, 260, 160);
  auto* label = new QLabel(QStringLiteral("Hello"), outer);
  label->setGeometry(10, 10, 100, 20);
  LiquidGlassTextScrim().apply(outer);
  EXPECT_TRUE(UiEnvironment::liquidGlassInk(label));
  EXPECT_NE(panel.findChild<QWidget*>(QStringLiteral("liquidGlassTextScrim")), nullptr);
  EXPECT_NE(outer->graphicsEffect(), nullptr);
  LiquidGlassTextScrim().apply(label);
  EXPECT_EQ(outer->findChild<QWidget*>(QStringLiteral("liquidGlassTextScrim")), nullptr);
  EXPECT_EQ(label->graphicsEffect(), nullptr);

  auto* untouched = new QLabel(QStringLiteral("Plain"), &panel);
  LiquidGlassTextScrim off;
  off.enabled = false;
  off.apply(untouched);
  EXPECT_FALSE(UiEnvironment::liquidGlassInk(untouched));
  EXPECT_EQ(untouched->graphicsEffect(), nullptr);
}

TEST(LiquidGlassTextScrimTest, SecondaryInkIsThePrimaryLabelAtEightyPercent) {
  EXPECT_EQ(glassSecondaryInk().resolve(Appearance::dark), QColor::fromRgbF(1, 1, 1, 0.8f));
  EXPECT_EQ(glassSecondaryInk().resolve(Appearance::light), QColor::fromRgbF(0, 0, 0, 0.8f));
}

}  // namespace
}  // namespace brevio
