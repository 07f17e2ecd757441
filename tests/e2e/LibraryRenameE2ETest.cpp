// A note's title renamed in the library, then renamed again: each rename
// lands in the note file, the second as much as the first. And the library
// window keeps out of the taskbar when the user turned its entry off.

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"
#include "e2e/StillScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

namespace brevio::e2e {
namespace {

QString readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// Double-clicks the shown title, types `title` over it and commits it as a
// person does: Return to the summary, Return again.
bool renameTitle(World& world, const QRect& card, const QString& shown, const QString& title) {
  const std::optional<QRect> heading = waitForText(world, shown, card);
  if (!heading) return false;
  ScreenChange editing(world, card);
  if (!world.desktop().doubleClick(heading->center())) return false;
  editing.settled(QStringLiteral("the title's field"));
  return world.desktop().key(QStringLiteral("ctrl+a")) && world.desktop().typeText(title) &&
         world.desktop().key(QStringLiteral("Return")) && world.desktop().key(QStringLiteral("Return"));
}

TEST(E2ELibraryRename, ATitleRenamedTwiceKeepsTheSecondName) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString note = world.vault() + QStringLiteral("/meetings/2026/03/2026-03-02-0900-launch.md");
  QDir().mkpath(QFileInfo(note).absolutePath());
  {
    QFile file(note);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("---\ntitle: \"Launch sync\"\ndate: %1\nsummary: \"Dates and owners.\"\n"
                              "tags: [\"product\"]\n---\n\n# Launch sync\n\n## Action items\n\n"
                              "- Ship the icons on Friday.\n\n## Transcript\n\n[0:00] You: Let's pick the date.\n")
                   .arg(QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate))
                   .toUtf8());
  }
  ASSERT_TRUE(world.commitVaultAsIs());

  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const std::optional<QRect> row = waitForText(world, QStringLiteral("Launch"), librarySidebar(*window));
  ASSERT_TRUE(row) << world.desktop().readText(*window).toStdString();
  ASSERT_TRUE(world.desktop().click(row->center()));
  const QRect card = libraryDetail(*window);

  ASSERT_TRUE(renameTitle(world, card, QStringLiteral("Launch sync"), QStringLiteral("Budget review")))
      << world.desktop().readText(card).toStdString();
  ASSERT_TRUE(waitUntil([&] { return readFile(note).contains(QStringLiteral("title: \"Budget review\"")); }, 30000))
      << readFile(note).toStdString() << world.appLog().toStdString();
  world.screenshot(QStringLiteral("library-renamed-once"), *window);

  ASSERT_TRUE(renameTitle(world, card, QStringLiteral("Budget review"), QStringLiteral("Launch sync")))
      << world.desktop().readText(card).toStdString();
  ASSERT_TRUE(waitUntil([&] { return readFile(note).contains(QStringLiteral("title: \"Launch sync\"")); }, 30000))
      << "the second rename never reached the file:\n"
      << readFile(note).toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("Launch sync"), card)) << world.desktop().readText(card).toStdString();
  world.screenshot(QStringLiteral("library-renamed-back"), *window);
}

// The _NET_WM_STATE atoms of the app's biggest window (the library).
QString libraryWindowState(World& world) {
  QList<ScreenWindow> windows = world.desktop().visibleWindows(world.app()->pid());
  std::sort(windows.begin(), windows.end(), [](const ScreenWindow& a, const ScreenWindow& b) {
    return a.geometry.width() * a.geometry.height() > b.geometry.width() * b.geometry.height();
  });
  if (windows.isEmpty()) return {};
  QByteArray output;
  world.run(QStringLiteral("xprop"), {QStringLiteral("-id"), windows.first().id, QStringLiteral("_NET_WM_STATE")}, &output);
  return QString::fromUtf8(output);
}

TEST(E2ELibraryRename, WithTheTaskbarEntryOffTheLibrarySkipsTheTaskbar) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.setDefault(QStringLiteral("showInDock"), false);
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  QString state;
  EXPECT_TRUE(waitUntil(
      [&] {
        state = libraryWindowState(world);
        return state.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"));
      },
      10000))
      << state.toStdString();
  world.screenshot(QStringLiteral("library-without-taskbar-entry"), *window);
}

}  // namespace
}  // namespace brevio::e2e
