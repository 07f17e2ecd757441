#include "e2e/TeamWorlds.h"

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"

#include <QThread>

namespace brevio::e2e {

QRect settingsSidebar(const QRect& card) { return {card.left(), card.top(), 170, card.height() - 60}; }

std::unique_ptr<ChildProcess> startKeyring(World& world) {
  auto keyring = world.startProgram(QStringLiteral("keyring"), QStringLiteral("gnome-keyring-daemon"),
                                    {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"),
                                     QStringLiteral("--foreground")},
                                    true);
  if (!keyring) return nullptr;
  keyring->process().write("world-password");
  keyring->process().closeWriteChannel();
  QThread::msleep(1500);
  return keyring;
}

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
