#include "panel/SurfaceShape.h"

#include <algorithm>
#include <cmath>

namespace brevio {

QPainterPath surfaceShapePath(const QRectF& rect, const CornerRadii& radii, double top) {
  double t = top / 18;
  t = t <= 0 || std::isnan(t) ? 0 : std::min(1.0, t);
  const double limit = std::min(rect.width(), rect.height()) / 2;
  auto clampRadius = [limit](double r) { return std::clamp(r, 0.0, std::max(0.0, limit)); };
  const double tl = clampRadius(radii.topLeft * t);
  const double tr = clampRadius(radii.topRight * t);
  const double br = clampRadius(radii.bottomRight);
  const double bl = clampRadius(radii.bottomLeft);

  QPainterPath path;
  path.moveTo(rect.left() + tl, rect.top());
  path.lineTo(rect.right() - tr, rect.top());
  if (tr > 0) path.arcTo(QRectF(rect.right() - 2 * tr, rect.top(), 2 * tr, 2 * tr), 90, -90);
  path.lineTo(rect.right(), rect.bottom() - br);
  if (br > 0) path.arcTo(QRectF(rect.right() - 2 * br, rect.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
  path.lineTo(rect.left() + bl, rect.bottom());
  if (bl > 0) path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
  path.lineTo(rect.left(), rect.top() + tl);
  if (tl > 0) path.arcTo(QRectF(rect.left(), rect.top(), 2 * tl, 2 * tl), 180, -90);
  path.closeSubpath();
  return path;
}

CornerRadii drawnRadii(PanelPlace place, const CornerRadii& placeRadii) {
  CornerRadii radii = placeRadii;
  if (place == PanelPlace::notchPill || place == PanelPlace::notchBin) {
    radii.topLeft = radii.topRight = 16;
  } else if (place == PanelPlace::notchOpen) {
    radii.topLeft = radii.topRight = 20;
  }
  return radii;
}

double notchBandStopOpacity(int i) {
  const double x = i / 24.0;
  return 1 - (6 * std::pow(x, 5) - 15 * std::pow(x, 4) + 10 * std::pow(x, 3));
}

}  // namespace brevio
