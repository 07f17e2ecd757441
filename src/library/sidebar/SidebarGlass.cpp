#include "library/sidebar/SidebarGlass.h"

#include "ui/Glass.h"
#include "ui/Theme.h"
#include "ui/UiEnvironment.h"

#include <QPainter>
#include <QWidget>

namespace brevio {

QColor sidebarGlassColor(const QWidget* widget) {
  const bool dark = Theme::isDark(widget);
  if (UiEnvironment::screenshotSolid(widget)) return dark ? QColor::fromRgbF(0.16f, 0.16f, 0.17f) : QColor::fromRgbF(0.94f, 0.94f, 0.95f);
  return dark ? QColor::fromRgbF(0.11f, 0.11f, 0.125f, 0.82f) : QColor::fromRgbF(0.91f, 0.91f, 0.92f, 0.82f);
}

void paintSidebarGlass(QPainter& painter, const QPainterPath& shape, const QWidget* widget) {
  painter.fillPath(shape, sidebarGlassColor(widget));
}

void paintSidebarBackdrop(QPainter& painter, LiquidGlassSurface& glass, const QWidget* view) {
  QPainterPath whole;
  whole.addRect(QRectF(view->rect()));
  const bool dark = Theme::isDark(view);
  // Over the bake the wash is lighter than the stand-in, so the picture's
  // colours come through the sidebar; but a dark or busy picture must not
  // sink the list's grey text into it, so the wash stays mostly opaque.
  const QColor wash = dark ? QColor::fromRgbF(0.11f, 0.11f, 0.125f, 0.84f) : QColor::fromRgbF(0.93f, 0.93f, 0.94f, 0.86f);
  Glass::paintLiquidBackground(painter, glass, whole,
                               {NotchBackgroundSurface::floating, 0, 0, wash, sidebarGlassColor(view),
                                sidebarGlassColor(view)},
                               UiEnvironment::screenshotSolid(view));
}

}  // namespace brevio
