// The application as a user first meets it: it starts, its tray item
// appears, the menu opens and its entries act.

#include "e2e/Desktop.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

void itemAppearsItsMenuOpensShowsTheNotesFolderAndQuits(World::Options::TrayHost host) {
  World::Options options;
  options.trayHost = host;
  World world(options);
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.interceptProgram(QStringLiteral("xdg-open"));
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();

  const std::optional<QRect> icon = world.desktop().waitForTrayIcon(pid, 60000);
  ASSERT_TRUE(icon) << "no tray item; the log:\n" << world.appLog().toStdString();
  world.screenshot(QStringLiteral("tray-item"), icon->adjusted(-200, 0, 8, 8));

  const std::optional<QRect> menu = world.desktop().openTrayMenu(pid);
  ASSERT_TRUE(menu);
  world.screenshot(QStringLiteral("tray-menu"), menu->adjusted(-8, -8, 8, 8));
  const QList<ScreenWord> words = world.desktop().recognizeWords(*menu);
  for (const char* entry : {"Open Tavlin", "Start recording", "Show notes folder in Files", "Settings", "Quit Tavlin"})
    EXPECT_TRUE(locateText(words, QString::fromUtf8(entry)))
        << entry << " is not in the menu, which reads:\n" << readRows(words).toStdString();

  ASSERT_TRUE(world.desktop().chooseMenuEntry(pid, QStringLiteral("Show notes folder in Files")));
  ASSERT_TRUE(waitUntil([&] { return !world.interceptedCalls(QStringLiteral("xdg-open")).isEmpty(); }, 20000))
      << "the notes folder was never opened; the log:\n" << world.appLog().toStdString();
  const QString opened = world.interceptedCalls(QStringLiteral("xdg-open")).constFirst().trimmed();
  EXPECT_EQ(QUrl(opened).toLocalFile(), world.vault());

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Quit Tavlin")));
  ASSERT_TRUE(world.app()->waitForExit(30000)) << "still running after Quit; the log:\n" << world.appLog().toStdString();
  EXPECT_EQ(world.app()->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(world.app()->exitCode(), 0);
}

TEST(E2ETray, ItemAppearsItsMenuOpensShowsTheNotesFolderAndQuits) {
  itemAppearsItsMenuOpensShowsTheNotesFolderAndQuits(World::Options::TrayHost::XEmbed);
}

// A panel that hosts status notifier items draws the menu the app exports on
// the session bus and sends the click back over it.
TEST(E2ETray, OnAStatusNotifierPanelTheItemAppearsItsMenuOpensShowsTheNotesFolderAndQuits) {
  itemAppearsItsMenuOpensShowsTheNotesFolderAndQuits(World::Options::TrayHost::StatusNotifier);
}

// On a desktop with no file manager the desktop's opener finds nothing to
// show the folder with: the menu entry says so instead of doing nothing.
TEST(E2ETray, ShowingTheNotesFolderWithNoFileManagerSaysSo) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Show notes folder in Files")));
  // The sentence wraps, so it is read whole, its lines joined.
  QString shown;
  ASSERT_TRUE(waitUntil(
      [&] {
        shown = world.desktop().readText().simplified();
        return shown.contains(QStringLiteral("no file manager is installed"));
      },
      30000))
      << "nothing said why the folder did not open; the screen reads:\n"
      << shown.toStdString() << "\nthe log:\n" << world.appLog().toStdString();
  world.screenshot(QStringLiteral("no-file-manager"));
  EXPECT_TRUE(shown.contains(QStringLiteral("Install a file manager, or open the folder from a terminal.")))
      << shown.toStdString();
  // The world's folder name is random letters, which text recognition may
  // misread, and it has been seen to read "vault" with a letter too many.
  EXPECT_TRUE(shown.contains(QRegularExpression(QStringLiteral(R"(/home/v\w{3,5}:)")))) << shown.toStdString();
}

}  // namespace
}  // namespace brevio::e2e
