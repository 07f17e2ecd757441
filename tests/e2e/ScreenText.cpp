#include "e2e/ScreenText.h"

#include "e2e/Desktop.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <algorithm>

namespace brevio::e2e {

std::optional<QRect> waitForText(World& world, const QString& text, std::optional<QRect> area, int timeoutMs) {
  // A person acts on what stands still: a card still opening or re-centring
  // reads at one place and takes the click at another.
  std::optional<QRect> previous;
  std::optional<QRect> found;
  waitUntil(
      [&] {
        found = world.desktop().findText(text, area);
        const bool still = found && found == previous;
        previous = found;
        return still;
      },
      timeoutMs);
  return found;
}

bool clickText(World& world, const QString& text, QRect area, int timeoutMs) {
  const std::optional<QRect> found = waitForText(world, text, area, timeoutMs);
  return found && world.desktop().click(found->center());
}

namespace {

std::optional<ScreenWindow> shownLibrary(World& world, qint64 pid) {
  std::optional<ScreenWindow> found;
  for (const ScreenWindow& window : world.desktop().visibleWindows(pid))
    if (window.geometry.width() >= 700 && window.geometry.height() >= 500) found = window;
  return found;
}

std::optional<ScreenWindow> waitForLibrary(World& world, qint64 pid) {
  std::optional<ScreenWindow> found;
  waitUntil(
      [&] {
        found = shownLibrary(world, pid);
        return found.has_value();
      },
      30000);
  return found;
}

}  // namespace

std::optional<QRect> libraryWindow(World& world, qint64 pid) {
  const std::optional<ScreenWindow> found = waitForLibrary(world, pid);
  if (!found) return std::nullopt;
  return found->geometry;
}

std::optional<QString> libraryWindowId(World& world, qint64 pid) {
  const std::optional<ScreenWindow> found = waitForLibrary(world, pid);
  if (!found) return std::nullopt;
  return found->id;
}

bool libraryWindowShows(World& world, qint64 pid) { return shownLibrary(world, pid).has_value(); }

std::optional<QRect> openLibraryFromTray(World& world, qint64 pid) {
  if (!world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Open Tavlin"))) return std::nullopt;
  return libraryWindow(world, pid);
}

std::optional<QRect> startAppAndOpenLibrary(World& world) {
  if (!world.startApp()) return std::nullopt;
  const qint64 pid = world.app()->pid();
  if (!world.desktop().waitForTrayIcon(pid, 60000)) return std::nullopt;
  return openLibraryFromTray(world, pid);
}

QRect librarySidebar(QRect window) { return {window.left(), window.top(), 300, window.height()}; }

QRect libraryDetail(QRect window) {
  return {window.left() + 300, window.top(), window.width() - 300, window.height()};
}

QRect settingsCard(const QRect& window) {
  const int width = std::min(760, window.width() - 80);
  const int height = std::min(540, window.height() - 80);
  return {window.center().x() - width / 2, window.center().y() - height / 2, width, height};
}

std::optional<QRect> openSettings(World& world, qint64 pid) {
  if (!world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Settings…"))) return std::nullopt;
  const std::optional<QRect> window = libraryWindow(world, pid);
  if (!window) return std::nullopt;
  const QRect card = settingsCard(*window);
  if (!waitForText(world, QStringLiteral("Launch"), card)) return std::nullopt;
  return card;
}

}  // namespace brevio::e2e
