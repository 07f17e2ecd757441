#include "ui/LedgelineKit/NotchPanelTypes.h"

namespace brevio {

LedgelineStyle LedgelineStyle::resolved(bool hasTopLeftArea, bool hasTopRightArea) const {
  if (kind != Kind::automatic) return *this;
  return hasTopLeftArea && hasTopRightArea ? standardNotch() : standardFloating();
}

bool LedgelineStyle::operator==(const LedgelineStyle& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::notch:
      return topCornerRadius == other.topCornerRadius && bottomCornerRadius == other.bottomCornerRadius;
    case Kind::floating:
      return cornerRadius == other.cornerRadius;
    case Kind::automatic:
      return true;
  }
  return false;
}

QString surfaceName(NotchBackgroundSurface surface) {
  return surface == NotchBackgroundSurface::notchExpanded ? QStringLiteral("notchExpanded")
                                                          : QStringLiteral("floating");
}

bool NotchBackgroundContext::operator==(const NotchBackgroundContext& other) const {
  return surface == other.surface && size.width() == other.size.width() && size.height() == other.size.height() &&
         expandedSize.width() == other.expandedSize.width() && expandedSize.height() == other.expandedSize.height() &&
         topCornerRadius == other.topCornerRadius && bottomCornerRadius == other.bottomCornerRadius &&
         notchHeight == other.notchHeight && isSettled == other.isSettled && isExpanded == other.isExpanded;
}

const std::vector<NotchPanelShadow>& NotchPanelShadow::standardStack() {
  static const std::vector<NotchPanelShadow> stack{{1, 1.25, 0.18}, {5, 6, 0.26}, {9, 12, 0.12}};
  return stack;
}

}  // namespace brevio
