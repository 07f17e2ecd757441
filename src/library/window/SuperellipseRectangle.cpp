#include "library/window/SuperellipseRectangle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevio {

QList<QPointF> superellipseCorner(double radius, double exponent) {
  const double p = 2 / std::max(exponent, 1.01);
  QList<QPointF> points;
  points.reserve(33);
  for (int j = 0; j <= 32; ++j) {
    const double theta = j / 32.0 * std::numbers::pi / 2;
    // cos and sin can come out a hair below zero at the ends; pow of a
    // negative base would be NaN.
    const double c = std::max(0.0, std::cos(theta));
    const double s = std::max(0.0, std::sin(theta));
    points.append(QPointF(radius * (1 - std::pow(c, p)), radius * (1 - std::pow(s, p))));
  }
  return points;
}

QPainterPath SuperellipseRectangle::path(const QRectF& rect) const {
  const QRectF r = rect.adjusted(strokeInset, strokeInset, -strokeInset, -strokeInset);
  const double radius = std::min(std::min(r.width(), r.height()) / 2, cornerRadius - strokeInset);
  QPainterPath shape;
  if (radius <= 0) {
    shape.addRect(r);
    return shape;
  }
  const QList<QPointF> corner = superellipseCorner(radius, exponent);
  const double minX = r.left(), minY = r.top(), maxX = r.right(), maxY = r.bottom();
  QPolygonF polygon;
  polygon.reserve(132);
  for (int j = 0; j <= 32; ++j) polygon << QPointF(minX + corner[j].x(), minY + corner[j].y());
  for (int j = 32; j >= 0; --j) polygon << QPointF(maxX - corner[j].x(), minY + corner[j].y());
  for (int j = 0; j <= 32; ++j) polygon << QPointF(maxX - corner[j].x(), maxY - corner[j].y());
  for (int j = 32; j >= 0; --j) polygon << QPointF(minX + corner[j].x(), maxY - corner[j].y());
  shape.addPolygon(polygon);
  shape.closeSubpath();
  return shape;
}

}  // namespace brevio
