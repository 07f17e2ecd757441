// A person edits ~/.config/Brevio/defaults.json while Tavlin runs (a key of
// their own, as a how-to told them): the running app takes the value in,
// and neither its next write of the file (the library window's frame) nor
// the one at quit puts the old copy back over it. An edit that leaves the
// file unreadable is kept aside, and the user told, as soon as the app reads it;
// a FIFO in the file's place neither freezes the app nor is written over.

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"
#include "e2e/TeamWorlds.h"
#include "e2e/Waiting.h"
#include "e2e/ControlPing.h"
#include "e2e/WindowPing.h"
#include "e2e/World.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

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

QString settingsFile(const World& world) { return world.configHome() + QStringLiteral("/Brevio/defaults.json"); }

// Chooses the Dark appearance on the General tab: the app writes its settings.
bool chooseDarkAppearance(World& world, const QRect& card) {
  return clickText(world, QStringLiteral("Dark"), card);
}

TEST(E2EUserDefaults, AnEditThatLeavesTheFileUnreadableIsKeptAsideAndTheUserToldAsSoonAsTheAppReadsIt) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.setDefault(QStringLiteral("appearance"), QStringLiteral("light"));
  ASSERT_TRUE(world.startApp());
  const std::optional<QRect> card = openSettingsTab(world, QStringLiteral("General"));
  ASSERT_TRUE(card) << world.appLog().toStdString();

  // The user's edit, saved in place with its closing brace missing.
  QJsonObject edited = world.storedDefaults();
  edited.insert(QStringLiteral("userAddedByHand"), QStringLiteral("my own words"));
  QByteArray text = QJsonDocument(edited).toJson();
  text.chop(text.size() - text.lastIndexOf('}'));
  {
    QFile file(settingsFile(world));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text), text.size());
  }
  // The running app reads it, keeps it aside and says so, without waiting
  // for a write of its own.
  QStringList kept;
  ASSERT_TRUE(waitUntil(
      [&] {
        kept = QDir(world.configHome() + QStringLiteral("/Brevio")).entryList({QStringLiteral("defaults.json.unreadable-*")});
        return !kept.isEmpty();
      },
      20000))
      << world.appLog().toStdString();
  ASSERT_EQ(kept.size(), 1) << world.appLog().toStdString();
  QFile aside(world.configHome() + QStringLiteral("/Brevio/") + kept.first());
  ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
  EXPECT_EQ(aside.readAll(), text);
  // The log says so just after the file is moved aside.
  EXPECT_TRUE(waitUntil([&] { return world.appLog().contains(QStringLiteral("it was kept as")); }, 10000))
      << world.appLog().toStdString();
  // What the app knew is written in its place (just after the edit is moved
  // aside), the hand edit is not invented.
  ASSERT_TRUE(waitUntil([&] { return world.storedDefaults().value(QStringLiteral("vaultPath")) == world.vault(); },
                        20000))
      << world.appLog().toStdString();
  EXPECT_FALSE(world.storedDefaults().contains(QStringLiteral("userAddedByHand")));

  const std::optional<QRect> notice = waitForText(world, QStringLiteral("kept the settings it had"), std::nullopt);
  world.screenshot(QStringLiteral("unreadable-edit-kept-aside"));
  ASSERT_TRUE(notice) << world.desktop().readText(std::nullopt).toStdString();
  // It names where the edit went: the kept file's stamp reads in the window.
  const QString stamp = kept.first().section(u'-', 1, 1);
  const QString onScreen = world.desktop().readText();
  EXPECT_TRUE(onScreen.contains(stamp)) << stamp.toStdString() << " not in: " << onScreen.toStdString();

}

TEST(E2EUserDefaults, AFifoInTheFilesPlaceNeitherFreezesTheAppNorIsWrittenOver) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.setDefault(QStringLiteral("appearance"), QStringLiteral("light"));
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  const std::optional<QRect> card = openSettingsTab(world, QStringLiteral("General"));
  ASSERT_TRUE(card) << world.appLog().toStdString();
  const std::optional<QString> id = libraryWindowId(world, pid);
  ASSERT_TRUE(id);
  WindowPing ping(world.display(), *id);
  ASSERT_TRUE(ping.started());
  ControlPing control(world);
  ASSERT_TRUE(control.started());

  const QByteArray path = QFile::encodeName(settingsFile(world));
  ASSERT_TRUE(QFile::remove(settingsFile(world)));
  ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
  // Whatever the app does, this test never opens the FIFO (it would wait
  // for a writer); it goes before the world's end.
  struct RemoveFifo {
    QString path;
    ~RemoveFifo() { QFile::remove(path); }
  } removeFifo{settingsFile(world)};
  ASSERT_TRUE(world.waitForLog(QStringLiteral("after an outside change the file cannot hold settings"), 30000))
      << "the app's watch never saw the FIFO; the log:\n" << world.appLog().toStdString();

  ASSERT_TRUE(chooseDarkAppearance(world, *card)) << world.desktop().readText(*card).toStdString();
  const std::optional<QRect> notice = waitForText(world, QStringLiteral("can't save its settings"), std::nullopt, 30000);
  world.screenshot(QStringLiteral("settings-file-is-a-fifo"));
  ASSERT_TRUE(notice) << world.appLog().toStdString();
  EXPECT_TRUE(world.appLog().contains(QStringLiteral("settings could not be saved, changes last only until Tavlin quits")));

  struct stat st {};
  ASSERT_EQ(::lstat(path.constData(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  pause(1000);  // a further second in which the interface must go on answering
  EXPECT_GT(ping.answered(), 10);
  EXPECT_LT(ping.longestWaitMs(), stallBound(2000, control.longestWaitMs()))
      << "the interface stood still; a window doing nothing waited " << control.longestWaitMs() << " ms at most";
}

}  // namespace
}  // namespace brevio::e2e
