#include "ui/LedgelineKit/NotchShape.h"

namespace brevio {

QPainterPath NotchShape::path(const QRectF& rect) const {
  const double t = topCornerRadius;
  const double b = bottomCornerRadius;
  const double minX = rect.left();
  const double minY = rect.top();
  const double maxX = rect.right();
  const double maxY = rect.bottom();
  QPainterPath path;
  path.moveTo(minX, minY);
  path.quadTo(minX + t, minY, minX + t, minY + t);
  path.lineTo(minX + t, maxY - b);
  path.quadTo(minX + t, maxY, minX + t + b, maxY);
  path.lineTo(maxX - t - b, maxY);
  path.quadTo(maxX - t, maxY, maxX - t, maxY - b);
  path.lineTo(maxX - t, minY + t);
  path.quadTo(maxX - t, minY, maxX, minY);
  path.lineTo(minX, minY);
  return path;
}

}  // namespace brevio
