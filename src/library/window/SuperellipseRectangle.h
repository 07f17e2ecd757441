#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

namespace brevio {

// A rectangle whose corners follow a superellipse rather than a circular
// arc: the smooth corner of the library's main card. Exponent 2 is a
// circular arc, larger exponents square the corner off.
struct SuperellipseRectangle {
  double cornerRadius = 0;
  double exponent = 2;
  double strokeInset = 0;

  // A copy whose outline lies `amount` further inside the frame (a stroke of
  // width w drawn inside the border uses w / 2).
  SuperellipseRectangle inset(double amount) const { return {cornerRadius, exponent, strokeInset + amount}; }
  // A closed polygon of 132 points, or the plain inset rectangle when the
  // corner vanishes.
  QPainterPath path(const QRectF& rect) const;
};

// The 33 points of one top-left corner of radius `radius`, measured from the
// rectangle's corner, from the left edge (0, r) to the top edge (r, 0).
QList<QPointF> superellipseCorner(double radius, double exponent);

}  // namespace brevio
