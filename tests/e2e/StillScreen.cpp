#include "e2e/StillScreen.h"

#include "e2e/Desktop.h"
#include "e2e/ScreenGrab.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QElapsedTimer>

#include <algorithm>

namespace brevio::e2e {
namespace {

constexpr int kLookEveryMs = 150;
// Three equal looks: two could fall between the frames of an easing's tail.
constexpr int kEqualLooks = 3;

// The part of `area` on the screen: X gives no picture of a rectangle that
// reaches past the screen's edge, as a window's frame may.
QImage look(World& world, const std::optional<QRect>& area) {
  const QRect screen = world.desktop().screenRect();
  return grabScreen(world.display(), area ? area->intersected(screen) : screen);
}

}  // namespace

bool waitUntilStill(World& world, const QString& what, std::optional<QRect> area, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  QImage last = look(world, area);
  int equal = 1;
  while (timer.elapsed() < timeoutMs) {
    pause(kLookEveryMs);
    const QImage now = look(world, area);
    equal = !now.isNull() && now == last ? equal + 1 : 1;
    if (equal >= kEqualLooks) return true;
    last = now;
  }
  sayGaveUpWaiting(what, QStringLiteral("the screen still moved"), timeoutMs);
  return false;
}

ScreenChange::ScreenChange(World& world, std::optional<QRect> area)
    : m_world(world), m_area(area), m_before(look(world, area)) {}

bool ScreenChange::settled(const QString& what, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  if (!waitUntil([&] { return look(m_world, m_area) != m_before; }, timeoutMs)) {
    sayGaveUpWaiting(what, QStringLiteral("the screen never changed"), timeoutMs);
    return false;
  }
  return waitUntilStill(m_world, what, m_area, std::max<int>(1000, timeoutMs - int(timer.elapsed())));
}

}  // namespace brevio::e2e
