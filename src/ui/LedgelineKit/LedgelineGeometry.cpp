#include "ui/LedgelineKit/LedgelineGeometry.h"

namespace brevio {

QRectF notchFrame(const ScreenGeometry& screen) {
  const QRectF f = screen.frame;
  if (screen.auxiliaryTopLeftWidth && screen.auxiliaryTopRightWidth) {
    const double width = f.width() - *screen.auxiliaryTopLeftWidth - *screen.auxiliaryTopRightWidth;
    const double height = screen.safeAreaTop;
    return {f.center().x() - width / 2, f.bottom() - height, width, height};
  }
  const double height = menubarHeight(screen);
  return {f.center().x() - 150, f.bottom() - height, 300, height};
}

double menubarHeight(const ScreenGeometry& screen) { return screen.frame.bottom() - screen.visibleFrame.bottom(); }

QRectF ledgelineWindowFrame(const ScreenGeometry& screen) {
  const QRectF f = screen.frame;
  return {f.center().x() - f.width() / 4, f.bottom() - f.height() / 2, f.width() / 2, f.height() / 2};
}

}  // namespace brevio
