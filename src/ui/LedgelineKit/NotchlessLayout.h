#pragma once

#include "ui/LedgelineKit/NotchPanelTypes.h"

#include <QRectF>
#include <QSizeF>

namespace brevio {

// The padding around the floating card, inside which its shadow fits.
inline constexpr double kFloatingCardPadding = 20;

// The floating card: its content with the safe-area margin on every side.
// Expanded it hangs just below the menu bar; otherwise it sits above the
// window's top edge, padding and all, out of sight.
struct NotchlessLayout {
  double cornerRadius = 0;
  QSizeF cardSize;
  double windowHeight = 0;  // card plus its padding
  double offset = 0;        // vertical, of the card with its padding

  // The card in a window of `windowWidth`, centred, y down.
  QRectF cardRect(double windowWidth) const;
};

NotchlessLayout layoutNotchlessView(LedgelineState state, const LedgelineStyle& style, QSizeF notchSize,
                                    QSizeF contentSize);

// The card's corner radius: the floating style's own, else the radius
// automatic resolves to on a screen without a notch.
double floatingCornerRadius(const LedgelineStyle& style);

NotchBackgroundContext notchlessBackgroundContext(const NotchlessLayout& layout, double notchHeight, bool isSettled,
                                                  bool isExpanded);

}  // namespace brevio
