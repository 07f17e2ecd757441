#include "ui/SnowLeopardShelf.h"

#include "platform/core/Clock.h"
#include "ui/UiEnvironment.h"

#include <QAccessible>
#include <QDir>
#include <QPainter>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

using namespace std::chrono_literals;

TEST(SnowLeopardShelf, RestingLayoutOfThirteenIcons) {
  const auto layout = SnowLeopardShelf::layout(13, 800, std::nullopt, 0);
  ASSERT_EQ(layout.frames.size(), 13);
  for (const QRectF& f : layout.frames) {
    EXPECT_DOUBLE_EQ(f.width(), 44);
    EXPECT_DOUBLE_EQ(f.top(), 93);
  }
  EXPECT_DOUBLE_EQ(layout.frames.first().left(), 96);
  EXPECT_DOUBLE_EQ(layout.frames.last().left(), 660);
  EXPECT_DOUBLE_EQ(layout.rowWidth, 656);
  EXPECT_EQ(layout.rowRect, QRectF(72, 0, 656, 156));
  EXPECT_FALSE(layout.hot.has_value());
}

TEST(SnowLeopardShelf, IconsNearThePointerGrow) {
  const auto layout = SnowLeopardShelf::layout(13, 800, QPointF(400, 120), 1);
  const double expected[] = {44, 44, 44, 44, 49.35, 64.12, 72, 64.12, 49.35, 44, 44, 44, 44};
  for (int i = 0; i < 13; ++i) EXPECT_NEAR(layout.frames[i].width(), expected[i], 0.005) << i;
  EXPECT_NEAR(layout.rowWidth, 734.93, 0.005);
  EXPECT_NEAR(layout.frames[6].left(), 364, 1e-9);
  EXPECT_NEAR(layout.frames[6].top(), 65, 1e-9);
  EXPECT_EQ(layout.hot, 6);

  const auto flat = SnowLeopardShelf::layout(13, 800, QPointF(400, 120), 0);
  for (const QRectF& f : flat.frames) EXPECT_DOUBLE_EQ(f.width(), 44);
  EXPECT_EQ(flat.hot, 6);
}

TEST(SnowLeopardShelf, NarrowEmptyAndSingleShelves) {
  const auto narrow = SnowLeopardShelf::layout(13, 300, QPointF(150, 130), 1);
  double largest = 0;
  for (const QRectF& f : narrow.frames) largest = std::max(largest, f.width());
  EXPECT_DOUBLE_EQ(SnowLeopardShelf::layout(13, 300, std::nullopt, 0).frames[0].width(), 22);
  EXPECT_LE(largest, 36 + 1e-9);
  EXPECT_NEAR(largest, 36, 0.5);

  const auto empty = SnowLeopardShelf::layout(0, 300, QPointF(10, 10), 1);
  EXPECT_TRUE(empty.frames.isEmpty());
  EXPECT_DOUBLE_EQ(empty.rowWidth, 48 * 1.0);  // (300 - 14) / 125 clamps to 1
  EXPECT_DOUBLE_EQ(SnowLeopardShelf::layout(0, 60, std::nullopt, 0).rowWidth, 48 * 0.5);
  EXPECT_FALSE(empty.hot.has_value());

  const auto one = SnowLeopardShelf::layout(1, 500, std::nullopt, 0);
  EXPECT_DOUBLE_EQ(one.frames[0].center().x(), 250);
}

TEST(SnowLeopardShelf, APointerExactlyOneRadiusAwayLeavesTheIconAtRest) {
  // Item 0's resting centre is 118; the influence radius is 132.
  const auto layout = SnowLeopardShelf::layout(13, 800, QPointF(118 + 132, 120), 1);
  EXPECT_DOUBLE_EQ(layout.frames[0].width(), 44);
  EXPECT_GT(layout.frames[1].width(), 44);
}

TEST(SnowLeopardShelf, HoverMagnifiesAndLeavingShrinksAroundTheLastPointer) {
  ScopedVirtualClock clock;
  SnowLeopardShelf shelf(allAppIconChoices(), AppIconChoice::classic, {});
  shelf.resize(800, 156);
  shelf.pointerAt(QPointF(400, 120));
  EXPECT_TRUE(shelf.isHovering());
  EXPECT_DOUBLE_EQ(shelf.magnifyTarget(), 1);
  EXPECT_EQ(shelf.hotIndex(), 6);
  clock->advance(110ms);
  const double halfway = shelf.magnify();
  EXPECT_GT(halfway, 0.1);
  EXPECT_LT(halfway, 1);
  clock->advance(200ms);
  EXPECT_DOUBLE_EQ(shelf.magnify(), 1);

  // Outside the row's horizontal range the hover ends; the pointer stays.
  shelf.pointerAt(QPointF(20, 120));
  EXPECT_FALSE(shelf.isHovering());
  EXPECT_EQ(shelf.pointer(), QPointF(400, 120));
  EXPECT_FALSE(shelf.hotIndex().has_value());
  EXPECT_DOUBLE_EQ(shelf.namePillOpacity(), 1);  // the name fades out over 0.12 s
  clock->advance(60ms);
  EXPECT_GT(shelf.namePillOpacity(), 0);
  EXPECT_LT(shelf.namePillOpacity(), 1);
  clock->advance(40ms);
  const double shrinking = shelf.magnify();
  EXPECT_LT(shrinking, 1);
  // Re-entering mid-shrink animates back to 1 from where it got to.
  shelf.pointerAt(QPointF(400, 120));
  EXPECT_NEAR(shelf.magnify(), shrinking, 1e-9);
  clock->advance(300ms);
  EXPECT_DOUBLE_EQ(shelf.magnify(), 1);
}

TEST(SnowLeopardShelf, TheMagnifiedRowKeepsHoverFurtherOut) {
  ScopedVirtualClock clock;
  SnowLeopardShelf shelf(allAppIconChoices(), AppIconChoice::classic, {});
  shelf.resize(800, 156);
  shelf.pointerAt(QPointF(80, 120));  // inside the resting row (72 .. 728)
  clock->advance(300ms);
  ASSERT_TRUE(shelf.isHovering());
  shelf.pointerAt(QPointF(60, 120));  // outside the resting row, inside the grown one
  EXPECT_TRUE(shelf.isHovering());
  shelf.pointerEnded();
  clock->advance(300ms);
  shelf.pointerAt(QPointF(60, 120));
  EXPECT_FALSE(shelf.isHovering());
}

TEST(SnowLeopardShelf, PicksBounceUnlessMotionIsReduced) {
  ScopedVirtualClock clock;
  QList<AppIconChoice> picked;
  SnowLeopardShelf shelf(allAppIconChoices(), AppIconChoice::classic, [&](AppIconChoice c) { picked.append(c); });
  shelf.resize(800, 156);
  for (int i = 0; i < 3; ++i) shelf.pick(AppIconChoice::riso);
  EXPECT_EQ(shelf.bounces(AppIconChoice::riso), 3);
  EXPECT_EQ(picked.size(), 3);
  EXPECT_EQ(shelf.selection(), AppIconChoice::classic);  // the owner decides

  UiEnvironment::setReduceMotion(&shelf, true);
  shelf.pick(AppIconChoice::lcd);
  EXPECT_EQ(shelf.bounces(AppIconChoice::lcd), 0);
  EXPECT_EQ(picked.last(), AppIconChoice::lcd);
}

TEST(SnowLeopardShelf, BounceKeyframes) {
  EXPECT_DOUBLE_EQ(SnowLeopardShelf::bounceOffset(0), 0);
  EXPECT_NEAR(SnowLeopardShelf::bounceOffset(0.1736), -26, 1e-9);
  EXPECT_NEAR(SnowLeopardShelf::bounceOffset(0.1736 + 0.1488), 0, 1e-9);
  EXPECT_NEAR(SnowLeopardShelf::bounceOffset(0.1736 + 0.1488 + 0.1116), -9, 1e-9);
  EXPECT_DOUBLE_EQ(SnowLeopardShelf::bounceOffset(0.62), 0);
  EXPECT_DOUBLE_EQ(SnowLeopardShelf::bounceOffset(2), 0);
}

TEST(AppIconChoice, NamesInDeclarationOrder) {
  const QList<AppIconChoice> all = allAppIconChoices();
  ASSERT_EQ(all.size(), 13);
  QStringList names;
  for (AppIconChoice c : all) names.append(displayName(c));
  EXPECT_EQ(names.join(QLatin1Char(',')).toStdString(),
            "Classic,Frost,Ink,Coral,Daydream,Postmark,Aqua,Marquee,LCD,Arcade,Riso,Transcript,Phosphor");
  EXPECT_EQ(appIconChoiceFromName(QStringLiteral("15a")), AppIconChoice::lcd);
  EXPECT_EQ(appIconChoiceFromName(QStringLiteral("13a1")), AppIconChoice::frost);
  EXPECT_EQ(resourceName(AppIconChoice::phosphor), QStringLiteral("11a"));
  EXPECT_FALSE(appIconChoiceFromName(QStringLiteral("LCD")).has_value());
  EXPECT_FALSE(appIconChoiceFromName(QStringLiteral("lcd")).has_value()) << "the design's name is no stored value";
  // A missing picture is an empty image, never a failure.
  setAppIconFolder(QStringLiteral("/nonexistent"));
  EXPECT_TRUE(appIconImage(AppIconChoice::frost).isNull());
}

// Twelve grey squares stood on the shelf and a pick left the app without an
// icon: every design has its own artwork built in, a rounded tile on a clear
// ground, and no two look alike.
TEST(AppIconArtwork, EveryDesignIsDrawnAndNoTwoAlike) {
  setAppIconFolder(QStringLiteral(":/AppIcons"));
  QSet<QRgb> middles;
  QImage sheet(6 * 128, 2 * 128, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(QColor(128, 128, 128));
  QPainter painter(&sheet);
  int drawn = 0;
  for (const AppIconChoice choice : allAppIconChoices()) {
    if (choice == AppIconChoice::classic) continue;
    SCOPED_TRACE(displayName(choice).toStdString());
    const QImage image = appIconImage(choice);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(qAlpha(image.pixel(4, 4)), 0) << "the corner outside the tile is clear";
    EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() * 3 / 10)), 255) << "the tile is solid";
    // The tile's colour a little inside its top edge tells the designs apart.
    middles.insert(image.pixel(image.width() / 2, image.height() * 3 / 20));
    painter.drawImage(QRect((drawn % 6) * 128, (drawn / 6) * 128, 128, 128), image);
    ++drawn;
  }
  painter.end();
  EXPECT_EQ(drawn, 12);
  EXPECT_GE(middles.size(), 10) << "the designs look alike";
  const QString folder = qEnvironmentVariable("BREVIO_SCREENSHOT_DIR", QDir::tempPath());
  sheet.save(QDir(folder).filePath(QStringLiteral("app-icon-artwork.png")));
}

}  // namespace
}  // namespace brevio

namespace brevio {
namespace {

TEST(SnowLeopardShelfAccessibility, OneButtonPerIconThatPicksIt) {
  QList<AppIconChoice> picked;
  SnowLeopardShelf shelf(allAppIconChoices(), AppIconChoice::ink, [&](AppIconChoice c) { picked.append(c); });
  shelf.resize(800, 156);
  shelf.show();
  QAccessibleInterface* container = QAccessible::queryAccessibleInterface(&shelf);
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->text(QAccessible::Name).toStdString(), "App icons");
  ASSERT_EQ(container->childCount(), 13);
  QAccessibleInterface* ink = container->child(2);
  EXPECT_EQ(ink->text(QAccessible::Name).toStdString(), "Ink");
  EXPECT_EQ(ink->role(), QAccessible::Button);
  EXPECT_TRUE(ink->state().selected);
  EXPECT_FALSE(container->child(3)->state().selected);
  ASSERT_NE(container->child(3)->actionInterface(), nullptr);
  container->child(3)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(picked, QList<AppIconChoice>{AppIconChoice::coral});
}

}  // namespace
}  // namespace brevio
