#pragma once

#include "ui/LedgelineKit/NotchPanelTypes.h"

#include <QPainterPath>
#include <QRectF>

namespace brevio {

// The outline a panel is drawn in: the notch outline (ears of radius
// `topCornerRadius` that meet the screen's top, bottom corners of
// `bottomCornerRadius`) or, for a floating card, a rounded rectangle of
// `bottomCornerRadius`. Radii larger than the rectangle's height are cut
// down to it; an empty rectangle gives an empty path.
struct NotchSilhouette {
  NotchBackgroundSurface surface = NotchBackgroundSurface::floating;
  double topCornerRadius = 0;
  double bottomCornerRadius = 0;

  QPainterPath path(const QRectF& rect) const;
};

}  // namespace brevio
