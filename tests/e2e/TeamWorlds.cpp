#include "e2e/TeamWorlds.h"

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"


namespace brevio::e2e {

QRect settingsSidebar(const QRect& card) { return {card.left(), card.top(), 170, card.height() - 60}; }

std::optional<QRect> openSettingsTab(World& world, const QString& tab) {
  const qint64 pid = world.app()->pid();
  if (!world.desktop().waitForTrayIcon(pid, 60000)) return std::nullopt;
  const std::optional<QRect> card = openSettings(world, pid);
  if (!card || !clickText(world, tab, settingsSidebar(*card))) return std::nullopt;
  return card;
}

std::optional<QRect> openTeamTab(World& world, const QUrl& service) {
  world.setDefault(QStringLiteral("teamSyncBaseURL"), service.toString());
  if (!world.startApp()) return std::nullopt;
  return openSettingsTab(world, QStringLiteral("Team"));
}

bool enterTeamService(World& world, const QRect& card, const QString& address) {
  // The field sits under its title, across the tab's middle.
  const std::optional<QRect> title = waitForText(world, QStringLiteral("Team service"), card);
  if (!title) return false;
  if (!world.desktop().click(QPoint(title->left() + 120, title->bottom() + 22))) return false;
  return world.desktop().key(QStringLiteral("ctrl+a")) && world.desktop().typeText(address) &&
         world.desktop().key(QStringLiteral("Return"));
}

}  // namespace brevio::e2e
