#pragma once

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

}  // namespace brevio
