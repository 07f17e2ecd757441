#include "library/sidebar/SidebarGlass.h"

#include "ui/Theme.h"
#include "ui/UiEnvironment.h"

#include <QPainter>

namespace brevio {

QColor sidebarGlassColor(const QWidget* widget) {
  const bool dark = Theme::isDark(widget);
  if (UiEnvironment::screenshotSolid(widget)) return dark ? QColor::fromRgbF(0.16f, 0.16f, 0.17f) : QColor::fromRgbF(0.94f, 0.94f, 0.95f);
  return dark ? QColor::fromRgbF(0.11f, 0.11f, 0.125f, 0.82f) : QColor::fromRgbF(0.91f, 0.91f, 0.92f, 0.82f);
}

void paintSidebarGlass(QPainter& painter, const QPainterPath& shape, const QWidget* widget) {
  painter.fillPath(shape, sidebarGlassColor(widget));
}

}  // namespace brevio
