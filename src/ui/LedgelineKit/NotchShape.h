#pragma once

#include <QPainterPath>
#include <QRectF>

#include <utility>

namespace brevio {

// The outline of a panel hanging from the notch: the two top corners flare
// out into the top edge (concave shoulders of radius `topCornerRadius`), the
// two bottom corners are rounded by `bottomCornerRadius`. Each corner is one
// quadratic curve. Radii are used as given; the glass mask is built from the
// same outline, so both must agree for the same rectangle and radii. Pure:
// safe from any thread.
struct NotchShape {
  double topCornerRadius = 0;
  double bottomCornerRadius = 0;

  // Down the left side, along the bottom, up the right side and back along
  // the top edge to the start (y grows downward).
  QPainterPath path(const QRectF& rect) const;

  // The pair an animation interpolates: (top, bottom).
  std::pair<double, double> animatableData() const { return {topCornerRadius, bottomCornerRadius}; }
  void setAnimatableData(std::pair<double, double> radii) {
    topCornerRadius = radii.first;
    bottomCornerRadius = radii.second;
  }
};

}  // namespace brevio
