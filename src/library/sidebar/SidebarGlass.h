#pragma once

#include <QColor>
#include <QPainterPath>

class QPainter;
class QWidget;

namespace brevio {

// The sidebar's material, behind the sidebar and every status-row surface.
// X11 has no compositor blur to borrow, so it is the theme's translucent
// sidebar fill; while the window is captured (screenshot solid) it is the
// opaque regular material instead.
QColor sidebarGlassColor(const QWidget* widget);
void paintSidebarGlass(QPainter& painter, const QPainterPath& shape, const QWidget* widget);

class LiquidGlassSurface;

// The sidebar's glass behind the whole library view: the bake of the
// desktop picture under the window, washed in the sidebar's colour, as if
// the window let the desktop show through (its stand-in, the plain
// sidebar fill, until a bake is ready; while captured, the solid fill).
void paintSidebarBackdrop(QPainter& painter, LiquidGlassSurface& glass, const QWidget* view);

}  // namespace brevio
