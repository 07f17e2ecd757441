#include "e2e/TeamWorlds.h"

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"


namespace brevio::e2e {

QRect settingsSidebar(const QRect& card) { return {card.left(), card.top(), 170, card.height() - 60}; }

std::optional<QRect> openTeamTab(World& world, const QUrl& service) {
  world.setDefault(QStringLiteral("teamSyncBaseURL"), service.toString());
  if (!world.startApp()) return std::nullopt;
  const qint64 pid = world.app()->pid();
  if (!world.desktop().waitForTrayIcon(pid, 60000)) return std::nullopt;
  if (!world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Settings…"))) return std::nullopt;
  const std::optional<QRect> window = libraryWindow(world, pid);
  if (!window) return std::nullopt;
  const QRect card = settingsCard(*window);
  if (!clickText(world, QStringLiteral("Team"), settingsSidebar(card))) return std::nullopt;
  return card;
}

}  // namespace brevio::e2e
