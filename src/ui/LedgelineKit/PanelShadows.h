#pragma once

#include "ui/LedgelineKit/NotchPanelTypes.h"

#include <optional>
#include <vector>

class QPainter;
class QPainterPath;

namespace brevio {

// The drop shadows under the kit's panel, from the controller's state: the
// background provider's layers while expanded, else one shadow of the kit's
// own, stronger while the pointer rests on a panel that asks for emphasis.
struct PanelShadows {
  std::optional<std::vector<NotchPanelShadow>> shadows;  // none: the single fallback shadow
  double boost = 1;
  double fallbackOpacity = 0;
  double fallbackRadius = 0;

  static PanelShadows forPanel(LedgelineState state, LedgelineHoverBehavior hoverBehavior, bool isHovering,
                               const NotchPanelBackgroundProvider* provider);

  // The layers painted: the fallback alone, or exactly three from the list
  // (boosted, at most fully opaque; missing ones invisible, extra ones left out).
  std::vector<NotchPanelShadow> drawn() const;

  bool operator==(const PanelShadows&) const = default;
};

// A black shadow of `shape`, blurred by the layer's radius and moved down by
// its offset.
void paintPanelShadow(QPainter& painter, const QPainterPath& shape, const NotchPanelShadow& shadow);

}  // namespace brevio
