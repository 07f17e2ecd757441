#pragma once

#include "ui/Theme.h"
#include "ui/glass/LiquidGlassLook.h"

#include <QRectF>

#include <optional>

class QPainter;
class QWidget;

namespace brevio {

class UserDefaults;

// The soft dark cloud behind text on glass: black at `opacity`, grown by
// `feather` beyond the text on every side and blurred by as much.
struct ScrimCloud {
  double opacity = 0;
  double feather = 0;
};

// Keeps text on glass legible on any backdrop: a cloud behind it, a faint
// shadow under the glyphs, and the ink flag for the controls inside (so a
// scrim inside a scrimmed view adds nothing).
struct LiquidGlassTextScrim {
  bool enabled = true;
  std::optional<double> opacityOverride;
  std::optional<double> featherOverride;

  // The cloud for content under `plates`, or none when the scrim is off or
  // nested inside another one.
  std::optional<ScrimCloud> cloud(const LiquidGlassLook& look, bool nested, double plates) const;

  // Lays the scrim behind `content`, which must have a parent: a layer under
  // it follows its geometry and the shared look; the content gets the ink
  // flag and the glyph shadow. Does nothing when disabled or nested.
  void apply(QWidget* content) const;

  // Whether the panel views merge their scrims: `liquidGlassMergedScrim`,
  // true unless it holds the Boolean false.
  static bool mergedScrimEnabled(const UserDefaults& defaults);
  static bool mergedScrimEnabled();

  // The cloud's alpha `distance` points outside an edge of the grown
  // rectangle (negative inside): a box blurred with a Gaussian whose
  // standard deviation is half the feather.
  static double edgeProfile(double distanceIntoBox, double feather);
  // Paints `cloud` behind `content` (painter coordinates).
  static void paintCloud(QPainter& painter, const QRectF& content, const ScrimCloud& cloud);
};

inline constexpr char kLiquidGlassMergedScrimKey[] = "liquidGlassMergedScrim";

// Secondary text on glass: the primary label colour at 80 %.
const DynamicColor& glassSecondaryInk();

}  // namespace brevio
