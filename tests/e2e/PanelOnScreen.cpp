#include "e2e/PanelOnScreen.h"

#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <cstdlib>

namespace brevio::e2e {

std::optional<ScreenWindow> panelWindow(World& world, qint64 pid) {
  const QRect screen = world.desktop().screenRect();
  for (const ScreenWindow& window : world.desktop().visibleWindows(pid)) {
    const QRect g = window.geometry;
    // The library window may stand there too; it is far wider than any panel.
    if (g.width() > 800) continue;
    if (g.top() < screen.height() / 3 && std::abs(g.center().x() - screen.center().x()) < 120) return window;
  }
  return std::nullopt;
}

std::optional<ScreenWindow> waitForPanel(World& world, qint64 pid, const std::function<bool(QRect)>& accepts,
                                         int timeoutMs) {
  std::optional<ScreenWindow> found;
  waitUntil(
      [&] {
        found = panelWindow(world, pid);
        return found && accepts(found->geometry);
      },
      timeoutMs);
  if (found && !accepts(found->geometry)) return std::nullopt;
  return found;
}

namespace {

// One of the window's shapes as the X server holds it: 0 the bounding shape
// (what it draws), 2 the input shape (what takes clicks).
QList<QRect> windowShape(World& world, const QString& id, int kind) {
  static const QString kReader = QStringLiteral(
      "import ctypes, sys\n"
      "class R(ctypes.Structure):\n"
      "    _fields_ = [('x', ctypes.c_short), ('y', ctypes.c_short), ('w', ctypes.c_ushort), ('h', ctypes.c_ushort)]\n"
      "x11 = ctypes.CDLL('libX11.so.6'); ext = ctypes.CDLL('libXext.so.6')\n"
      "x11.XOpenDisplay.restype = ctypes.c_void_p\n"
      "ext.XShapeGetRectangles.restype = ctypes.POINTER(R)\n"
      "ext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,\n"
      "                                    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]\n"
      "display = x11.XOpenDisplay(None)\n"
      "count = ctypes.c_int(); order = ctypes.c_int()\n"
      "rects = ext.XShapeGetRectangles(display, int(sys.argv[1], 0), int(sys.argv[2]), ctypes.byref(count),\n"
      "                                ctypes.byref(order))\n"
      "for i in range(count.value):\n"
      "    print(rects[i].x, rects[i].y, rects[i].w, rects[i].h)\n");
  QByteArray output;
  if (world.run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), kReader, id, QString::number(kind)},
                &output) != 0) {
    return {};
  }
  QList<QRect> shape;
  for (const QByteArray& line : output.split('\n')) {
    const QList<QByteArray> n = line.split(' ');
    if (n.size() == 4) shape.append(QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt()));
  }
  return shape;
}

}  // namespace

QList<QRect> inputShape(World& world, const QString& id) { return windowShape(world, id, 2); }

QList<QRect> boundingShape(World& world, const QString& id) { return windowShape(world, id, 0); }

QRect boundsOf(const QList<QRect>& rects) {
  QRect bounds;
  for (const QRect& r : rects) bounds = bounds.united(r);
  return bounds;
}

std::optional<QPoint> restingPillPoint(World& world, qint64 pid, int timeoutMs) {
  // The capsule is 32 high; at rest it lies whole inside the window and the
  // same place answers twice in a row.
  std::optional<QRect> previous;
  std::optional<QPoint> point;
  waitUntil(
      [&] {
        const std::optional<ScreenWindow> pill = panelWindow(world, pid);
        if (!pill || !isRecordingPill(pill->geometry)) {
          previous.reset();
          return false;
        }
        const QRect capsule = boundsOf(inputShape(world, pill->id));
        const bool whole = capsule.height() == 32 && QRect(QPoint(0, 0), pill->geometry.size()).contains(capsule);
        const QRect onScreen = capsule.translated(pill->geometry.topLeft());
        const bool still = whole && previous == onScreen;
        previous = whole ? std::optional<QRect>(onScreen) : std::nullopt;
        if (still) point = onScreen.center();
        return still;
      },
      timeoutMs);
  return point;
}

bool isRecordingPill(QRect geometry) { return geometry.width() > 80 + 26 && geometry.width() < 400; }

bool isCard(QRect geometry) { return geometry.width() >= 590 && geometry.height() >= 390; }

bool waitUntilOnCard(World& world, qint64 pid, QRect& area, int timeoutMs,
                     const std::function<bool(const QRect&)>& shows) {
  return waitUntil(
      [&] {
        if (const std::optional<ScreenWindow> now = panelWindow(world, pid); now && isCard(now->geometry))
          area = now->geometry;
        return shows(area);
      },
      timeoutMs);
}

bool waitForTextOnCard(World& world, qint64 pid, const QString& text, QRect& area, int timeoutMs) {
  return waitUntilOnCard(world, pid, area, timeoutMs,
                         [&](const QRect& card) { return world.desktop().findText(text, card).has_value(); });
}

std::optional<QRect> openRecordingCard(World& world, qint64 pid) {
  if (!waitForPanel(world, pid, isRecordingPill, 60000)) return std::nullopt;
  const std::optional<QPoint> capsule = restingPillPoint(world, pid, 20000);
  if (!capsule || !world.desktop().click(*capsule)) return std::nullopt;
  const std::optional<ScreenWindow> card = waitForPanel(world, pid, isCard, 20000);
  if (!card) return std::nullopt;
  return card->geometry;
}

}  // namespace brevio::e2e
