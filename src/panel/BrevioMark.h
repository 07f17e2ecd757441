#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace brevio {

// Placement of the two eyes of the logo mark, in design units of its
// 70 × 78 box. Interpolating the three values as one vector animates them.
struct MarkEyes {
  double eyeScale = 1;    // 1: 24-unit eyes; never shorter than 2.5 units
  double eyeOffset = 0;   // to the right
  double eyeOffsetY = 0;  // downward

  MarkEyes interpolated(const MarkEyes& to, double progress) const;
};

// The logo mark fitted into `rect`: the silhouette, then the left and the
// right eye, as three closed subpaths. Only the rectangle's size counts.
QPainterPath brevioMarkPath(const QRectF& rect, const MarkEyes& eyes = {});
// The two eyes alone, laid out as in the mark.
QPainterPath brevioMarkEyesPath(const QRectF& rect, const MarkEyes& eyes = {});

// The mark filled with `color` by the even-odd rule, so the eyes are holes.
void paintLogoMark(QPainter& painter, const QRectF& rect, const QColor& color, const MarkEyes& eyes = {});

}  // namespace brevio
