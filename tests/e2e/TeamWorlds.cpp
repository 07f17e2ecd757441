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

bool createTeamSkippingTheKit(World& world, const QRect& card, const QString& team, const QString& person) {
  Desktop& desktop = world.desktop();
  return clickText(world, QStringLiteral("Create a team"), card) &&
         waitForText(world, QStringLiteral("Name your team"), card) && desktop.typeText(team) &&
         desktop.key(QStringLiteral("Return")) && waitForText(world, QStringLiteral("What's your name?"), card) &&
         desktop.key(QStringLiteral("ctrl+a")) && desktop.typeText(person) && desktop.key(QStringLiteral("Return")) &&
         waitForText(world, QStringLiteral("Save your Recovery Kit"), card, 30000) &&
         clickText(world, QStringLiteral("Skip for now"), card) &&
         waitForText(world, QStringLiteral("Your computers"), card, 30000);
}

QString copyInviteLink(World& world, const QRect& card, const QString& screenshot) {
  if (!clickText(world, QStringLiteral("Invite"), card)) return {};
  if (!waitForText(world, QStringLiteral("Copy link"), card, 30000)) return {};
  if (!screenshot.isEmpty()) world.screenshot(screenshot, card.adjusted(-20, -20, 20, 20));
  if (!clickText(world, QStringLiteral("Copy link"), card)) return {};
  QByteArray copied;
  if (world.run(QStringLiteral(CLIPBOARD_READER_EXECUTABLE), {}, &copied) != 0) return {};
  const QString link = QString::fromUtf8(copied).trimmed();
  if (!link.startsWith(QStringLiteral("tavlin://team/join/"))) return {};
  return clickText(world, QStringLiteral("Done"), card) ? link : QString();
}

bool connectIPhonePastTheKit(World& world, const QRect& card) {
  if (!clickText(world, QStringLiteral("Connect iPhone"), card, 30000) ||
      !waitForText(world, QStringLiteral("Save your Recovery Kit"), card, 30000))
    return false;
  const std::optional<QRect> saved = waitForText(world, QStringLiteral("somewhere safe"), card);
  return saved && world.desktop().click(saved->center()) && clickText(world, QStringLiteral("Done"), card) &&
         waitForText(world, QStringLiteral("Point your iPhone"), card, 30000);
}

bool closeSettings(World& world, const QRect& window) {
  return world.desktop().click(QPoint(window.left() + 30, window.center().y()));
}

bool openNoteMenu(World& world, const QRect& window, const QString& rowText) {
  if (!closeSettings(world, window)) return false;
  const std::optional<QRect> row = waitForText(world, rowText, librarySidebar(window));
  return row && world.desktop().click(row->center()) && world.desktop().click(row->center(), Desktop::Button::Right);
}

bool openSharedNote(World& world, const QRect& window, const QString& title, int timeoutMs) {
  if (!closeSettings(world, window)) return false;
  const QRect sidebar = librarySidebar(window);
  return waitForText(world, QStringLiteral("Shared"), sidebar, timeoutMs) &&
         clickText(world, QStringLiteral("Shared"), sidebar) && waitForText(world, title, sidebar, timeoutMs) &&
         clickText(world, title, sidebar);
}

}  // namespace brevio::e2e
