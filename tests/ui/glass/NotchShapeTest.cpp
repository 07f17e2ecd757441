#include "ui/LedgelineKit/NotchPanelTypes.h"
#include "ui/LedgelineKit/NotchShape.h"
#include "ui/glass/NotchSilhouette.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace brevio {
namespace {

// The points a path passes through (moves, line ends and curve ends), in order.
std::vector<QPointF> corners(const QPainterPath& path) {
  std::vector<QPointF> points;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.type == QPainterPath::CurveToElement) {
      // A quadratic segment is stored as a cubic: control, control, end.
      const QPainterPath::Element end = path.elementAt(i + 2);
      points.emplace_back(end.x, end.y);
      i += 2;
    } else {
      points.emplace_back(e.x, e.y);
    }
  }
  return points;
}

// The control point of each of the four quadratic corners.
std::vector<QPointF> controls(const QPainterPath& path) {
  std::vector<QPointF> points;
  for (int i = 1; i < path.elementCount(); ++i) {
    if (path.elementAt(i).type != QPainterPath::CurveToElement) continue;
    // The cubic's first control is start + 2/3 (control − start).
    const QPointF start(path.elementAt(i - 1).x, path.elementAt(i - 1).y);
    const QPointF first(path.elementAt(i).x, path.elementAt(i).y);
    points.push_back(start + (first - start) * 1.5);
  }
  return points;
}

void expectPoints(const std::vector<QPointF>& actual, const std::vector<QPointF>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(actual[i].x(), expected[i].x(), 1e-9) << "point " << i;
    EXPECT_NEAR(actual[i].y(), expected[i].y(), 1e-9) << "point " << i;
  }
}

TEST(NotchShapeTest, TracesTheNineElementsOfTheNotchOutline) {
  const QPainterPath path = NotchShape{6, 14}.path(QRectF(0, 0, 200, 40));
  expectPoints(corners(path), {{0, 0}, {6, 6}, {6, 26}, {20, 40}, {180, 40}, {194, 26}, {194, 6}, {200, 0}, {0, 0}});
  expectPoints(controls(path), {{6, 0}, {6, 40}, {194, 40}, {194, 0}});
}

TEST(NotchShapeTest, HonoursTheRectanglesOriginAndDegenerateRadii) {
  const QPainterPath moved = NotchShape{6, 14}.path(QRectF(10, 5, 200, 40));
  expectPoints(corners(moved),
               {{10, 5}, {16, 11}, {16, 31}, {30, 45}, {190, 45}, {204, 31}, {204, 11}, {210, 5}, {10, 5}});
  // Zero radii: the plain rectangle (the painter path drops the
  // zero-length corner segments, so only the corners remain).
  const QPainterPath plain = NotchShape{0, 0}.path(QRectF(0, 0, 50, 20));
  expectPoints(corners(plain), {{0, 0}, {0, 20}, {50, 20}, {50, 0}, {0, 0}});
  const QPainterPath empty = NotchShape{0, 0}.path(QRectF());
  for (const QPointF& point : corners(empty)) EXPECT_EQ(point, QPointF(0, 0));
  // Width exactly 2 (T + B): the bottom edge has no length, the outline stands.
  const QPainterPath narrow = NotchShape{6, 14}.path(QRectF(0, 0, 40, 40));
  expectPoints(corners(narrow), {{0, 0}, {6, 6}, {6, 26}, {20, 40}, {34, 26}, {34, 6}, {40, 0}, {0, 0}});
  NotchShape animated{6, 14};
  animated.setAnimatableData({15, 20});
  EXPECT_EQ(animated.animatableData(), std::make_pair(15.0, 20.0));
}

TEST(NotchSilhouetteTest, InsetsTheNotchOutlineHalfAPointEachSide) {
  const QPainterPath path = NotchSilhouette{NotchBackgroundSurface::notchExpanded, 18, 20}.path(QRectF(0, 0, 200, 40));
  expectPoints(corners(path), {{0.5, 0},
                               {18.5, 18},
                               {18.5, 20},
                               {38.5, 40},
                               {161.5, 40},
                               {181.5, 20},
                               {181.5, 18},
                               {199.5, 0},
                               {0.5, 0}});
}

TEST(NotchSilhouetteTest, CutsRadiiDownToTheHeightAndEmptiesAnEmptyRectangle) {
  const QPainterPath path = NotchSilhouette{NotchBackgroundSurface::notchExpanded, 18, 20}.path(QRectF(0, 0, 200, 10));
  const std::vector<QPointF> points = corners(path);
  ASSERT_GE(points.size(), 5u);
  EXPECT_EQ(points[1], QPointF(10.5, 10));  // t = 10
  EXPECT_EQ(points[3], QPointF(20.5, 10));  // b = 10
  const NotchSilhouette notch{NotchBackgroundSurface::notchExpanded, 18, 20};
  const NotchSilhouette card{NotchBackgroundSurface::floating, 18, 20};
  EXPECT_TRUE(notch.path(QRectF(0, 0, 0, 40)).isEmpty());
  EXPECT_TRUE(card.path(QRectF(0, 0, 200, 0)).isEmpty());
}

TEST(NotchSilhouetteTest, TheFloatingCardIsARoundedRectangleOfTheBottomRadius) {
  const QRectF rect(0, 0, 200, 100);
  const QPainterPath a = NotchSilhouette{NotchBackgroundSurface::floating, 18, 20}.path(rect);
  const QPainterPath b = NotchSilhouette{NotchBackgroundSurface::floating, 3, 20}.path(rect);
  QPainterPath expected;
  expected.addRoundedRect(rect, 20, 20);
  EXPECT_EQ(a, expected);
  EXPECT_EQ(b, expected);
  EXPECT_EQ(a.boundingRect(), rect);
  // A card smaller than twice the radius keeps its corners within half a side.
  const QPainterPath small = NotchSilhouette{NotchBackgroundSurface::floating, 0, 20}.path(QRectF(0, 0, 30, 30));
  EXPECT_TRUE(small.contains(QPointF(15, 15)));
  EXPECT_EQ(small.boundingRect(), QRectF(0, 0, 30, 30));
}

TEST(NotchPanelTypesTest, StylesCompareByCaseAndPayloadAndAutomaticFollowsTheScreen) {
  EXPECT_EQ(LedgelineStyle::notch(15, 20), LedgelineStyle::standardNotch());
  EXPECT_NE(LedgelineStyle::notch(15, 21), LedgelineStyle::standardNotch());
  EXPECT_NE(LedgelineStyle::notch(20, 20), LedgelineStyle::floating(20));
  EXPECT_EQ(LedgelineStyle::automatic(), LedgelineStyle::automatic());
  EXPECT_EQ(LedgelineStyle::automatic().resolved(true, true), LedgelineStyle::standardNotch());
  EXPECT_EQ(LedgelineStyle::automatic().resolved(true, false), LedgelineStyle::standardFloating());
  EXPECT_EQ(LedgelineStyle::automatic().resolved(false, false), LedgelineStyle::floating(20));
  EXPECT_EQ(LedgelineStyle::notch(1, 2).resolved(false, false), LedgelineStyle::notch(1, 2));
}

TEST(NotchPanelTypesTest, HoverOptionsAreRawBits) {
  const LedgelineHoverBehavior all{7};
  EXPECT_EQ(all, LedgelineHoverBehavior{LedgelineHoverBehavior::all});
  for (const std::int64_t option : {LedgelineHoverBehavior::holdOnHover, LedgelineHoverBehavior::hapticOnHover,
                                    LedgelineHoverBehavior::emphasizeOnHover}) {
    EXPECT_TRUE(all.contains(option));
    EXPECT_FALSE(LedgelineHoverBehavior{0}.contains(option));
  }
  LedgelineHoverBehavior some{0};
  some.insert(LedgelineHoverBehavior::holdOnHover);
  EXPECT_TRUE(some.isSubset(all));
  EXPECT_TRUE(all.isSuperset(some));
  some.remove(LedgelineHoverBehavior::holdOnHover);
  EXPECT_TRUE(some.isEmpty());
}

TEST(NotchPanelTypesTest, ContextsCompareEveryFieldAndSurfacesNameTheirCase) {
  const NotchBackgroundContext a{NotchBackgroundSurface::notchExpanded, {596, 405}, {596, 405}, 18, 20, 32, true, true};
  NotchBackgroundContext b = a;
  EXPECT_EQ(a, b);
  b.isSettled = false;
  EXPECT_NE(a, b);
  NotchBackgroundContext odd = a;
  odd.size.setWidth(std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(odd == odd);
  EXPECT_EQ(surfaceName(NotchBackgroundSurface::floating), QStringLiteral("floating"));
  EXPECT_EQ(surfaceName(NotchBackgroundSurface::notchExpanded), QStringLiteral("notchExpanded"));
  const std::vector<NotchPanelShadow> expected{{1, 1.25, 0.18}, {5, 6, 0.26}, {9, 12, 0.12}};
  EXPECT_EQ(NotchPanelShadow::standardStack(), expected);
  const LedgelineTransitionConfiguration fresh;
  EXPECT_FALSE(fresh.openingAnimation || fresh.closingAnimation || fresh.conversionAnimation);
  EXPECT_FALSE(fresh.skipIntermediateHides);
}

}  // namespace
}  // namespace brevio
