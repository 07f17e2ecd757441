#include "panel/BrevioMark.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

// The three closed subpaths: the silhouette's start, then each eye's bounds.
QRectF subpathBounds(const QPainterPath& path, int index) {
  int seen = -1;
  QPainterPath part;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.isMoveTo()) ++seen;
    if (seen != index) continue;
    if (e.isMoveTo()) {
      part.moveTo(e);
    } else {
      part.lineTo(e);
    }
  }
  return part.boundingRect();
}

int subpathCount(const QPainterPath& path) {
  int count = 0;
  for (int i = 0; i < path.elementCount(); ++i) count += path.elementAt(i).isMoveTo() ? 1 : 0;
  return count;
}

bool near(const QRectF& a, const QRectF& b) {
  const double e = 1e-6;
  return std::abs(a.x() - b.x()) < e && std::abs(a.y() - b.y()) < e && std::abs(a.width() - b.width()) < e &&
         std::abs(a.height() - b.height()) < e;
}

TEST(BrevioMark, DesignBoxMapsOntoTheRectangle) {
  struct Case {
    QRectF rect;
    QPointF start;  // where (32.513, 0) lands
    QRectF leftEye;
  } cases[] = {
      {{0, 0, 70, 78}, {32.513, 0}, {17.88, 17.03, 10, 24}},
      {{0, 0, 140, 78}, {67.513, 0}, {52.88, 17.03, 10, 24}},
      {{0, 0, 140, 156}, {65.026, 0}, {35.76, 34.06, 20, 48}},
      {{500, 300, 70, 78}, {32.513, 0}, {17.88, 17.03, 10, 24}},  // the origin does not count
  };
  for (const Case& c : cases) {
    const QPainterPath path = brevioMarkPath(c.rect);
    ASSERT_EQ(subpathCount(path), 3);
    EXPECT_NEAR(path.elementAt(0).x, c.start.x(), 1e-9);
    EXPECT_NEAR(path.elementAt(0).y, c.start.y(), 1e-9);
    EXPECT_TRUE(near(subpathBounds(path, 1), c.leftEye)) << c.rect.width() << "x" << c.rect.height();
  }
  // The silhouette stays inside the design box.
  const QRectF outline = subpathBounds(brevioMarkPath(QRectF(0, 0, 70, 78)), 0);
  EXPECT_GE(outline.left(), -1);
  EXPECT_LE(outline.right(), 70);
  EXPECT_LE(outline.bottom(), 78);
}

TEST(BrevioMark, EyesOpenCloseAndMove) {
  struct Case {
    MarkEyes eyes;
    QRectF left;
    QRectF right;
  } cases[] = {
      {{1, 0, 0}, {17.88, 17.03, 10, 24}, {35.88, 17.03, 10, 24}},
      {{0, 0, 0}, {17.88, 27.78, 10, 2.5}, {35.88, 27.78, 10, 2.5}},
      {{-3, 0, 0}, {17.88, 27.78, 10, 2.5}, {35.88, 27.78, 10, 2.5}},
      {{0.1, 0, 0}, {17.88, 27.78, 10, 2.5}, {35.88, 27.78, 10, 2.5}},
      {{NAN, 0, 0}, {17.88, 27.78, 10, 2.5}, {35.88, 27.78, 10, 2.5}},
      {{0.3, 0, 0}, {17.88, 25.43, 10, 7.2}, {35.88, 25.43, 10, 7.2}},
      {{1, -2, 3}, {15.88, 20.03, 10, 24}, {33.88, 20.03, 10, 24}},
  };
  for (const Case& c : cases) {
    const QPainterPath eyes = brevioMarkEyesPath(QRectF(0, 0, 70, 78), c.eyes);
    ASSERT_EQ(subpathCount(eyes), 2);
    EXPECT_TRUE(near(subpathBounds(eyes, 0), c.left)) << c.eyes.eyeScale;
    EXPECT_TRUE(near(subpathBounds(eyes, 1), c.right)) << c.eyes.eyeScale;
    // The mark holds the same eyes after its silhouette.
    EXPECT_TRUE(near(subpathBounds(brevioMarkPath(QRectF(0, 0, 70, 78), c.eyes), 2), c.right));
  }
}

TEST(BrevioMark, EyeCornersAreHalfTheHeightUpToFive) {
  // A rounded rectangle's straight left edge starts one radius below its top
  // (only points on the path count, not the curves' control points).
  auto radius = [](double scale) {
    const QPainterPath eyes = brevioMarkEyesPath(QRectF(0, 0, 70, 78), {scale, 0, 0});
    const QRectF bounds = subpathBounds(eyes, 0);
    double highestOnLeftEdge = bounds.bottom();
    for (int i = 0; i < eyes.elementCount(); ++i) {
      QPainterPath::Element e = eyes.elementAt(i);
      if (e.isCurveTo()) {
        e = eyes.elementAt(i + 2);
        i += 2;
      }
      if (std::abs(e.x - bounds.left()) < 1e-9) highestOnLeftEdge = std::min(highestOnLeftEdge, e.y);
    }
    return highestOnLeftEdge - bounds.top();
  };
  EXPECT_NEAR(radius(0), 1.25, 1e-9);
  EXPECT_NEAR(radius(0.3), 3.6, 1e-9);
  EXPECT_NEAR(radius(0.5), 5, 1e-9);
  EXPECT_NEAR(radius(1), 5, 1e-9);
}

TEST(BrevioMark, EyesAreHolesUnderTheEvenOddRule) {
  QPainterPath mark = brevioMarkPath(QRectF(0, 0, 70, 78));
  mark.setFillRule(Qt::OddEvenFill);
  EXPECT_FALSE(mark.contains(QPointF(22.88, 29.03)));  // inside the left eye
  EXPECT_TRUE(mark.contains(QPointF(31, 29.03)));     // between the eyes
  EXPECT_FALSE(mark.contains(QPointF(69, 5)));        // outside the silhouette
}

TEST(BrevioMark, EyesInterpolateAsOneVector) {
  const MarkEyes open{1, 0, 0};
  const MarkEyes shut{0, 4, -2};
  const MarkEyes half = open.interpolated(shut, 0.5);
  EXPECT_DOUBLE_EQ(half.eyeScale, 0.5);
  EXPECT_DOUBLE_EQ(half.eyeOffset, 2);
  EXPECT_DOUBLE_EQ(half.eyeOffsetY, -1);
}

}  // namespace
}  // namespace brevio
