#include "ui/LedgelineKit/NotchViewLayout.h"

#include <algorithm>

namespace brevio {

namespace {

bool isNotch(const LedgelineStyle& style) { return style.kind == LedgelineStyle::Kind::notch; }

// The expanded radii; automatic resolves to the standard notch on a notched
// screen, whose radii these are.
double expandedTopRadius(const LedgelineStyle& style) { return isNotch(style) ? style.topCornerRadius : 15; }
double expandedBottomRadius(const LedgelineStyle& style) { return isNotch(style) ? style.bottomCornerRadius : 20; }

}  // namespace

NotchViewLayout layoutNotchView(const NotchViewInput& input) {
  const bool expanded = input.state == LedgelineState::expanded;
  const bool compact = input.state == LedgelineState::compact;
  const double notchWidth = input.notchSize.width();
  const double notchHeight = input.notchSize.height();
  NotchViewLayout layout;
  layout.topCornerRadius = expanded ? expandedTopRadius(input.style) : 6;
  layout.bottomCornerRadius = expanded ? expandedBottomRadius(input.style) : 14;
  layout.minimumWidth = notchWidth + (expanded ? 2 * expandedTopRadius(input.style) : 12);
  layout.compactOffset = compact ? (input.compactTrailingWidth - input.compactLeadingWidth) / 2 : 0;

  const QSizeF content = input.expandedContentSize.expandedTo(QSizeF(0, 0));
  if (acceptsExpandedContentSize(content)) {
    const double margin = expandedTopRadius(input.style) + kLedgelineSafeAreaInset;
    layout.expandedPanelSize = QSizeF(std::max(layout.minimumWidth, content.width() + 2 * margin),
                                      content.height() + notchHeight + kLedgelineSafeAreaInset);
  }

  double rowWidth = notchWidth;
  double height = notchHeight;
  if (compact) {
    if (!input.disableCompactLeading) rowWidth += input.compactLeadingWidth;
    if (!input.disableCompactTrailing) rowWidth += input.compactTrailingWidth;
  } else if (expanded) {
    rowWidth = std::max(notchWidth, content.width() + 2 * kLedgelineSafeAreaInset);
    height = notchHeight + content.height() + kLedgelineSafeAreaInset;
  }
  const double width =
      input.state == LedgelineState::hidden ? layout.minimumWidth : rowWidth + 2 * layout.topCornerRadius;
  layout.size = QSizeF(std::max(layout.minimumWidth, width), std::max(notchHeight, height));
  return layout;
}

bool acceptsExpandedContentSize(QSizeF size) { return size.width() > 1 && size.height() > 1; }

double compactSideWidth(double contentWidth) { return contentWidth + kCompactOuterMargin; }

NotchBackgroundContext notchBackgroundContext(const NotchViewLayout& layout, QSizeF viewSize, double notchHeight,
                                              bool isSettled, bool isExpanded) {
  return {NotchBackgroundSurface::notchExpanded,
          viewSize,
          layout.expandedPanelSize,
          layout.topCornerRadius,
          layout.bottomCornerRadius,
          notchHeight,
          isSettled,
          isExpanded};
}

}  // namespace brevio
