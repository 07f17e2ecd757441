#include "ui/glass/NotchSilhouette.h"

#include "ui/LedgelineKit/NotchShape.h"

#include <algorithm>

namespace brevio {

QPainterPath NotchSilhouette::path(const QRectF& rect) const {
  if (!(rect.height() > 0) || !(rect.width() > 0)) return {};
  const double h = std::max(rect.height(), 0.0);
  const double b = std::min(h, bottomCornerRadius);
  const double t = std::min(h, topCornerRadius);
  if (surface == NotchBackgroundSurface::floating) {
    // The painter accepts at most half of each side as a corner radius.
    const double r = std::clamp(b, 0.0, std::min(rect.width(), rect.height()) / 2);
    QPainterPath path;
    path.addRoundedRect(rect, r, r);
    return path;
  }
  const QRectF inset = rect.adjusted(0.5, 0, -0.5, 0);
  // The outline ends where it began, so it is closed as it stands.
  return NotchShape{t, b}.path(inset);
}

}  // namespace brevio
