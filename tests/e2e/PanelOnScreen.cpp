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

bool isRecordingPill(QRect geometry) { return geometry.width() > 80 + 26 && geometry.width() < 400; }

bool isCard(QRect geometry) { return geometry.width() >= 590 && geometry.height() >= 390; }

}  // namespace brevio::e2e
