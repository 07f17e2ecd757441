#pragma once

#include "platform/desktop/ScreenLayer.h"
#include "ui/Animation.h"

#include <QCoro/QCoroTask>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QPainter;
class QRectF;

namespace brevio {

// What the notch panel shows.
enum class LedgelineState { expanded, compact, hidden };

// How the panel hangs: from the notch with its radii, as a floating card, or
// chosen per screen (`automatic`, resolved by whether the screen has a notch).
struct LedgelineStyle {
  enum class Kind { notch, floating, automatic };
  Kind kind = Kind::automatic;
  double topCornerRadius = 0;     // notch only
  double bottomCornerRadius = 0;  // notch only
  double cornerRadius = 0;        // floating only

  static LedgelineStyle notch(double top, double bottom) { return {Kind::notch, top, bottom, 0}; }
  static LedgelineStyle floating(double radius) { return {Kind::floating, 0, 0, radius}; }
  static LedgelineStyle automatic() { return {}; }
  static LedgelineStyle standardNotch() { return notch(15, 20); }
  static LedgelineStyle standardFloating() { return floating(20); }

  // A screen has a notch when it reports menu-bar strips both left and right
  // of the camera housing; automatic resolves to the standard notch there and
  // to the standard floating card elsewhere.
  LedgelineStyle resolved(bool hasTopLeftArea, bool hasTopRightArea) const;
  LedgelineStyle resolved(const ScreenGeometry& screen) const {
    return resolved(screen.auxiliaryTopLeftWidth.has_value(), screen.auxiliaryTopRightWidth.has_value());
  }

  bool operator==(const LedgelineStyle& other) const;
};

// Options for the pointer over the panel, kept as raw bits.
struct LedgelineHoverBehavior {
  std::int64_t rawValue = 0;

  static constexpr std::int64_t holdOnHover = 1;
  static constexpr std::int64_t hapticOnHover = 2;
  static constexpr std::int64_t emphasizeOnHover = 4;
  static constexpr std::int64_t all = 7;

  bool contains(std::int64_t option) const { return (rawValue & option) == option && option != 0; }
  bool isEmpty() const { return rawValue == 0; }
  LedgelineHoverBehavior united(LedgelineHoverBehavior other) const { return {rawValue | other.rawValue}; }
  LedgelineHoverBehavior intersected(LedgelineHoverBehavior other) const { return {rawValue & other.rawValue}; }
  LedgelineHoverBehavior symmetricDifference(LedgelineHoverBehavior other) const {
    return {rawValue ^ other.rawValue};
  }
  void insert(std::int64_t option) { rawValue |= option; }
  void remove(std::int64_t option) { rawValue &= ~option; }
  bool isSubset(LedgelineHoverBehavior other) const { return (rawValue & ~other.rawValue) == 0; }
  bool isSuperset(LedgelineHoverBehavior other) const { return other.isSubset(*this); }
  bool operator==(const LedgelineHoverBehavior&) const = default;
};

// The animations of the panel's changes; an absent one is the controller's
// default for that change.
struct LedgelineTransitionConfiguration {
  std::optional<Curve> openingAnimation;
  std::optional<Curve> closingAnimation;
  std::optional<Curve> conversionAnimation;
  bool skipIntermediateHides = false;
};

// The kind of panel a background is drawn for.
enum class NotchBackgroundSurface { notchExpanded, floating };
QString surfaceName(NotchBackgroundSurface surface);

// Everything a background needs to draw one panel surface.
struct NotchBackgroundContext {
  NotchBackgroundSurface surface = NotchBackgroundSurface::floating;
  QSizeF size;
  QSizeF expandedSize;  // zero on the floating surface
  double topCornerRadius = 0;
  double bottomCornerRadius = 0;
  double notchHeight = 0;
  bool isSettled = false;
  bool isExpanded = false;

  // Numeric comparison of every field: a NaN makes contexts unequal.
  bool operator==(const NotchBackgroundContext& other) const;
};

// One shadow layer under the expanded panel.
struct NotchPanelShadow {
  double yOffset = 0;
  double radius = 0;
  double opacity = 0;
  bool operator==(const NotchPanelShadow&) const = default;

  static const std::vector<NotchPanelShadow>& standardStack();
};

// Anything that can be expanded, compacted and hidden; each call finishes
// its work on the main thread.
class LedgelineControllable {
 public:
  virtual ~LedgelineControllable() = default;
  virtual QCoro::Task<void> expand(ScreenGeometry screen) = 0;
  virtual QCoro::Task<void> compact(ScreenGeometry screen) = 0;
  virtual QCoro::Task<void> hide() = 0;
};

// Draws a panel's background instead of the kit's own look.
class NotchPanelBackgroundProvider {
 public:
  using Painter = std::function<void(QPainter&, const QRectF&)>;
  virtual ~NotchPanelBackgroundProvider() = default;
  virtual Painter backgroundView(const NotchBackgroundContext& context) = 0;
  // Layers under the expanded panel; none means the kit's single shadow.
  virtual std::optional<std::vector<NotchPanelShadow>> expandedShadows() const = 0;
};

}  // namespace brevio
