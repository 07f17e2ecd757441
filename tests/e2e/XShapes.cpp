#include "e2e/XShapes.h"

#include <X11/extensions/shape.h>

namespace brevio::e2e {

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

QList<QRect> shapeRectangles(Display* display, Window window, int kind) {
  int count = 0;
  int ordering = 0;
  XRectangle* rects = XShapeGetRectangles(display, window, kind, &count, &ordering);
  QList<QRect> shape;
  for (int i = 0; i < count; ++i) shape.append(QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height));
  if (rects) XFree(rects);
  return shape;
}

}  // namespace brevio::e2e
