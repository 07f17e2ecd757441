#include "ui/LedgelineKit/PanelShadows.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace brevio {

PanelShadows PanelShadows::forPanel(LedgelineState state, LedgelineHoverBehavior hoverBehavior, bool isHovering,
                                    const NotchPanelBackgroundProvider* provider) {
  const bool emphasized = hoverBehavior.contains(LedgelineHoverBehavior::emphasizeOnHover) && isHovering;
  const bool expanded = state == LedgelineState::expanded;
  PanelShadows result;
  result.fallbackOpacity = emphasized ? 0.8 : (expanded ? 0.5 : 0);
  result.fallbackRadius = state == LedgelineState::hidden ? 0 : (emphasized ? 20 : 10);
  result.boost = expanded && emphasized ? 1.3 : 1;
  if (provider) {
    result.shadows = expanded ? provider->expandedShadows()
                              : std::vector<NotchPanelShadow>{{0, result.fallbackRadius, result.fallbackOpacity}};
  }
  return result;
}

std::vector<NotchPanelShadow> PanelShadows::drawn() const {
  if (!shadows) return {{0, fallbackRadius, fallbackOpacity}};
  std::vector<NotchPanelShadow> layers(3);
  for (std::size_t i = 0; i < std::min<std::size_t>(3, shadows->size()); ++i) {
    const NotchPanelShadow& listed = (*shadows)[i];
    layers[i] = {listed.yOffset, listed.radius, std::min(listed.opacity * boost, 1.0)};
  }
  return layers;
}

void paintPanelShadow(QPainter& painter, const QPainterPath& shape, const NotchPanelShadow& shadow) {
  if (shadow.opacity <= 0 || shape.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QPainterPath moved = shape.translated(0, shadow.yOffset);
  if (shadow.radius <= 0) {
    painter.fillPath(moved, QColor::fromRgbF(0, 0, 0, float(shadow.opacity)));
    painter.restore();
    return;
  }
  // Rings from the outside in, each a little darker, approximate a gaussian
  // falloff that reaches the layer's opacity under the shape's edge.
  constexpr int kSteps = 10;
  const QColor step = QColor::fromRgbF(0, 0, 0, float(shadow.opacity / kSteps));
  for (int i = 0; i < kSteps; ++i) {
    const double spread = shadow.radius * (1.0 - double(i) / kSteps);
    painter.strokePath(moved, QPen(step, 2 * spread, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.fillPath(moved, step);
  }
  painter.restore();
}

}  // namespace brevio
