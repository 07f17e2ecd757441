#include "e2e/InstantPress.h"

#include "e2e/World.h"
#include "e2e/XShapes.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

namespace brevio::e2e {

namespace {

QRect boundsOfShape(Display* display, Window window, int kind) {
  QRect bounds;
  for (const QRect& rect : shapeRectangles(display, window, kind)) bounds = bounds.united(rect);
  return bounds;
}

std::optional<QRect> takingOnScreen(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child)) return std::nullopt;
  const QRect taking = boundsOfShape(display, window, ShapeBounding).intersected(boundsOfShape(display, window, ShapeInput));
  const QRect screen(0, 0, WidthOfScreen(attributes.screen), HeightOfScreen(attributes.screen));
  const QRect seen = taking.translated(x, y).intersected(screen);
  if (seen.isEmpty()) return std::nullopt;
  return seen;
}

}  // namespace

std::optional<QRect> pressWhereItShows(World& world, const QString& windowId) {
  bool ok = false;
  const Window window = windowId.toULong(&ok, 0);
  if (!ok) return std::nullopt;
  Display* display = XOpenDisplay(world.display().toLocal8Bit().constData());
  if (!display) return std::nullopt;
  const auto formerHandler = XSetErrorHandler(ignoreXErrors);
  XGrabServer(display);
  const std::optional<QRect> seen = takingOnScreen(display, window);
  if (seen) {
    XTestFakeMotionEvent(display, -1, seen->center().x(), seen->center().y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
  }
  // The server takes the press while it still serves only this program.
  XSync(display, False);
  XUngrabServer(display);
  XSync(display, False);
  XSetErrorHandler(formerHandler);
  XCloseDisplay(display);
  return seen;
}

}  // namespace brevio::e2e
