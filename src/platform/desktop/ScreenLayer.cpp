#include "platform/desktop/ScreenLayer.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

// After Qt: Xlib defines macros that collide with Qt's names.
#include <X11/Xlib.h>

namespace brevio {

namespace {

ScreenLayer* overridden = nullptr;

Display* x11Display() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->display() : nullptr;
}

struct PointerState {
  QPointF position;  // native, y down
  unsigned int mask = 0;
};

std::optional<PointerState> queryPointer() {
  Display* display = x11Display();
  if (!display) return std::nullopt;
  Window root = 0;
  Window child = 0;
  int rootX = 0;
  int rootY = 0;
  int winX = 0;
  int winY = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX, &winY, &mask)) {
    return std::nullopt;
  }
  // X reports device pixels; the panel works in points.
  const double ratio = qGuiApp->devicePixelRatio();
  return PointerState{QPointF(rootX / ratio, rootY / ratio), mask};
}

}  // namespace

ScreenLayer& ScreenLayer::shared() {
  static DesktopScreenLayer desktop;
  return overridden ? *overridden : desktop;
}

void ScreenLayer::overrideShared(ScreenLayer* layer) { overridden = layer; }

double ScreenLayer::mainTop() const {
  const QList<ScreenGeometry> all = screens();
  return all.isEmpty() ? 0 : all.first().frame.bottom();
}

QRect ScreenLayer::toNative(const QRectF& global) const {
  const QRectF native(global.x(), mainTop() - (global.y() + global.height()), global.width(), global.height());
  return native.toAlignedRect();
}

QRectF ScreenLayer::fromNative(const QRectF& native) const {
  return {native.x(), mainTop() - (native.y() + native.height()), native.width(), native.height()};
}

QPointF ScreenLayer::pointFromNative(const QPointF& native) const { return {native.x(), mainTop() - native.y()}; }

QList<ScreenGeometry> DesktopScreenLayer::screens() const {
  QList<ScreenGeometry> result;
  if (!qGuiApp) return result;
  QList<QScreen*> all = QGuiApplication::screens();
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary && all.removeOne(primary)) all.prepend(primary);
  if (all.isEmpty()) return result;
  const QRect main = all.first()->geometry();
  const double top = main.y() + main.height();
  auto toGlobal = [top](const QRect& r) {
    return QRectF(r.x(), top - (r.y() + r.height()), r.width(), r.height());
  };
  for (QScreen* screen : all) {
    result.append({screen->name(), toGlobal(screen->geometry()), toGlobal(screen->availableGeometry())});
  }
  return result;
}

QPointF DesktopScreenLayer::mouseLocation() const {
  const std::optional<PointerState> pointer = queryPointer();
  return pointFromNative(pointer ? pointer->position : QPointF(QCursor::pos()));
}

bool DesktopScreenLayer::leftButtonHeld() const {
  if (const std::optional<PointerState> pointer = queryPointer()) return (pointer->mask & Button1Mask) != 0;
  return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

}  // namespace brevio
