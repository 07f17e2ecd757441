#include "ui/LedgelineKit/NotchlessLayout.h"

#include "ui/LedgelineKit/NotchViewLayout.h"

namespace brevio {

QRectF NotchlessLayout::cardRect(double windowWidth) const {
  return {(windowWidth - cardSize.width()) / 2, offset + kFloatingCardPadding, cardSize.width(), cardSize.height()};
}

double floatingCornerRadius(const LedgelineStyle& style) {
  return style.kind == LedgelineStyle::Kind::floating ? style.cornerRadius : 20;
}

NotchlessLayout layoutNotchlessView(LedgelineState state, const LedgelineStyle& style, QSizeF notchSize,
                                    QSizeF contentSize) {
  NotchlessLayout layout;
  layout.cornerRadius = floatingCornerRadius(style);
  layout.cardSize =
      QSizeF(contentSize.width() + 2 * kLedgelineSafeAreaInset, contentSize.height() + 2 * kLedgelineSafeAreaInset);
  layout.windowHeight = layout.cardSize.height() + 2 * kFloatingCardPadding;
  layout.offset = state == LedgelineState::expanded ? notchSize.height() : -layout.windowHeight;
  return layout;
}

NotchBackgroundContext notchlessBackgroundContext(const NotchlessLayout& layout, double notchHeight, bool isSettled,
                                                  bool isExpanded) {
  return {NotchBackgroundSurface::floating,
          layout.cardSize,
          QSizeF(0, 0),
          layout.cornerRadius,
          layout.cornerRadius,
          notchHeight,
          isSettled,
          isExpanded};
}

}  // namespace brevio
