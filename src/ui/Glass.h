#pragma once

#include "ui/LedgelineKit/NotchPanelTypes.h"
#include "ui/Theme.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;
class QWidget;

namespace brevio {

class LiquidGlassSurface;

// X11 has no system glass material. Glass is drawn as a translucent, tinted
// pane with a faint top highlight; while the panels are captured
// (screenshotSolid) every glass surface turns into its flat opaque fill.
namespace Glass {

// The glass backdrop of panels and discs: a rounded pane of `cornerRadius`,
// or the opaque `surface` colour while solid.
void paintBackground(QPainter& painter, const QRectF& rect, double cornerRadius, Appearance appearance, bool solid);

// A capsule tinted with `fill`: the glass pane behind `fill` at 85 %, or
// `fill` at full strength while solid.
void paintCapsuleFill(QPainter& painter, const QRectF& rect, const QColor& fill, bool solid);

// The loud call-to-action background: an `ink95` capsule (flat or glass)
// with a 0.5-pt `ink12` border.
void paintPrimaryCTACapsule(QPainter& painter, const QRectF& rect, bool glass, Appearance appearance, bool solid);

// The glass of a view that floats on the desktop, inside `shape`: the bake
// of the desktop picture under it (from `glass`) under `wash`, so the
// content stays legible on it; `standIn` until a bake is ready; `solid`
// while the view is captured.
struct LiquidBackground {
  NotchBackgroundSurface surface = NotchBackgroundSurface::floating;
  double topCornerRadius = 0;
  double bottomCornerRadius = 0;
  QColor wash;
  QColor standIn;
  QColor solid;
};
void paintLiquidBackground(QPainter& painter, LiquidGlassSurface& glass, const QPainterPath& shape,
                           const LiquidBackground& background, bool solid);

}  // namespace Glass

// The soft shadow under a floating card (black at 35 %, radius 28, 12 pt
// down), painted by the widget behind the card: a graphics effect on the
// card would hide the effects its own controls use.
void paintCardShadow(QPainter& painter, const QRectF& cardRect, double cornerRadius);

// A 0.5-pt border drawn inside the shape's edge.
void paintHairline(QPainter& painter, const QPainterPath& shapeInsetByQuarter, const QColor& color, double width = 0.5);

// The card of a floating sheet over `card`'s whole rect: solid glass with an
// 18-pt corner and a hairline edge.
void paintSheetCard(QPainter& painter, const QWidget& card);

}  // namespace brevio
