#pragma once

#include "ui/LedgelineKit/NotchPanelTypes.h"

#include <QSizeF>

namespace brevio {

// The margin below and beside the expanded content of a panel at the notch,
// and around the content of the floating card.
inline constexpr double kLedgelineSafeAreaInset = 15;
// The compact content's margins: on its outer side, above and below it.
inline constexpr double kCompactOuterMargin = 8;
inline constexpr double kCompactTopMargin = 4;
inline constexpr double kCompactBottomMargin = 8;

// What the panel at the notch is laid out from: the controller's fields and
// the sizes the view last measured.
struct NotchViewInput {
  LedgelineState state = LedgelineState::hidden;
  LedgelineStyle style;  // the controller's own, not resolved
  QSizeF notchSize;
  bool disableCompactLeading = false;
  bool disableCompactTrailing = false;
  double compactLeadingWidth = 0;    // its outer margin included
  double compactTrailingWidth = 0;   // its outer margin included
  QSizeF expandedContentSize{0, 0};  // without margins; zero until measured
};

struct NotchViewLayout {
  double topCornerRadius = 0;
  double bottomCornerRadius = 0;
  double minimumWidth = 0;
  // How far the whole panel moves right so the notch-wide gap between the
  // two compact sides stays over the notch when the sides differ.
  double compactOffset = 0;
  // The size of the expanded panel the background is told about; zero
  // while the expanded content has not been measured.
  QSizeF expandedPanelSize{0, 0};
  // The outline the panel is cut to (hidden: exactly the notch plus a
  // shoulder on each side).
  QSizeF size;
};

NotchViewLayout layoutNotchView(const NotchViewInput& input);

// Whether a measured size of the expanded content is kept: a content that
// shrinks away while it leaves must not change what the background shows.
bool acceptsExpandedContentSize(QSizeF size);

// The measured width of a compact side, its outer margin included.
double compactSideWidth(double contentWidth);

// Everything a background needs to draw the panel at the notch.
NotchBackgroundContext notchBackgroundContext(const NotchViewLayout& layout, QSizeF viewSize, double notchHeight,
                                              bool isSettled, bool isExpanded);

}  // namespace brevio
