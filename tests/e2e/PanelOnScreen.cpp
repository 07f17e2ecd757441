#include "e2e/PanelOnScreen.h"

#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "e2e/XShapes.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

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

QString rectText(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// One of the window's shapes as the X server holds it: ShapeBounding (what it
// draws) or ShapeInput (what takes clicks). Read in the test's own process:
// the waits ask again and again, and a program started for each answer costs
// a busy machine more than the answer does.
QList<QRect> windowShape(World& world, const QString& id, int kind) {
  bool ok = false;
  const Window window = id.toULong(&ok, 0);
  if (!ok) return {};
  Display* display = XOpenDisplay(world.display().toLocal8Bit().constData());
  if (!display) return {};
  const auto formerHandler = XSetErrorHandler(ignoreXErrors);
  const QList<QRect> shape = shapeRectangles(display, window, kind);
  XSync(display, False);
  XSetErrorHandler(formerHandler);
  XCloseDisplay(display);
  return shape;
}

}  // namespace

QList<QRect> inputShape(World& world, const QString& id) { return windowShape(world, id, ShapeInput); }

QList<QRect> boundingShape(World& world, const QString& id) { return windowShape(world, id, ShapeBounding); }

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
  QString lastLook = QStringLiteral("no pill showed");
  waitUntil(
      [&] {
        const std::optional<ScreenWindow> pill = panelWindow(world, pid);
        if (!pill || !isRecordingPill(pill->geometry)) {
          previous.reset();
          return false;
        }
        const QRect capsule = boundsOf(inputShape(world, pill->id));
        lastLook = QStringLiteral("the window stood at %1 and took clicks at %2 of it")
                       .arg(rectText(pill->geometry), rectText(capsule));
        const bool whole = capsule.height() == 32 && QRect(QPoint(0, 0), pill->geometry.size()).contains(capsule);
        const QRect onScreen = capsule.translated(pill->geometry.topLeft());
        const bool still = whole && previous == onScreen;
        previous = whole ? std::optional<QRect>(onScreen) : std::nullopt;
        if (still) point = onScreen.center();
        return still;
      },
      timeoutMs);
  if (!point) {
    world.screenshot(QStringLiteral("pill-not-at-rest"));
    sayGaveUpWaiting(QStringLiteral("the recording pill to rest whole in its window"), lastLook, timeoutMs);
  }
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
  if (!waitForPanel(world, pid, isRecordingPill, 60000)) {
    sayGaveUpWaiting(QStringLiteral("the recording pill"), QStringLiteral("no pill showed"), 60000);
    return std::nullopt;
  }
  const std::optional<QPoint> capsule = restingPillPoint(world, pid, 60000);
  if (!capsule || !world.desktop().click(*capsule)) return std::nullopt;
  const std::optional<ScreenWindow> card = waitForPanel(world, pid, isCard, 60000);
  if (!card) {
    world.screenshot(QStringLiteral("card-not-opened"));
    const std::optional<ScreenWindow> panel = panelWindow(world, pid);
    sayGaveUpWaiting(QStringLiteral("the card to open from the pill clicked at %1,%2").arg(capsule->x()).arg(capsule->y()),
                     panel ? QStringLiteral("the panel stood at %1").arg(rectText(panel->geometry))
                           : QStringLiteral("no panel showed"),
                     60000);
    return std::nullopt;
  }
  return card->geometry;
}

}  // namespace brevio::e2e
