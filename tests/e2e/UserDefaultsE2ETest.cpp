// A person edits ~/.config/Brevio/defaults.json while Tavlin runs (a key of
// their own, as a how-to told them): the running app takes the value in,
// and neither its next write of the file (the library window's frame) nor
// the one at quit puts the old copy back over it.

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"
#include "e2e/TeamWorlds.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

const QString kFrameKey = QStringLiteral("windowFrame.BrevioLibrary");

TEST(E2EUserDefaults, AnEditOfTheSettingsFileWhileTheAppRunsIsTakenInAndKept) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000));
  const std::optional<QRect> window = openLibraryFromTray(world, pid);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  // Its frame may be stored once it has settled, or only when it moves.
  pause(3000);
  const QJsonValue frameBefore = world.storedDefaults().value(kFrameKey);

  // The edit, as an editor saves it: the whole file written anew.
  QJsonObject edited = world.storedDefaults();
  edited.insert(QStringLiteral("userName"), QStringLiteral("Ada Lovelace"));
  {
    QFile file(world.configHome() + QStringLiteral("/Brevio/defaults.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(edited).toJson());
  }
  // The running app shows it: Settings › Notes has the name.
  const std::optional<QRect> card = openSettingsTab(world, QStringLiteral("Notes"));
  ASSERT_TRUE(card) << world.appLog().toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("Ada Lovelace"), *card, 20000))
      << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("notes-name-from-file"), *card);

  // The app writes the file again: the window moved.
  const std::optional<QString> id = libraryWindowId(world, pid);
  ASSERT_TRUE(id);
  world.desktop().xdotool({QStringLiteral("windowmove"), *id, QStringLiteral("60"), QStringLiteral("40")});
  ASSERT_TRUE(waitUntil([&] { return world.storedDefaults().value(kFrameKey) != frameBefore; }, 20000))
      << "the moved frame was never written";
  EXPECT_EQ(world.storedDefaults().value(QStringLiteral("userName")).toString(), QStringLiteral("Ada Lovelace"));

  // And at quit.
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Quit Tavlin")));
  ASSERT_TRUE(world.app()->waitForExit(30000)) << world.appLog().toStdString();
  EXPECT_EQ(world.storedDefaults().value(QStringLiteral("userName")).toString(), QStringLiteral("Ada Lovelace"));
}

}  // namespace
}  // namespace brevio::e2e
