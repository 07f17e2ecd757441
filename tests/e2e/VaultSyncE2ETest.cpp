// A notes folder whose remote cannot be reached: the library says that the
// notes stopped reaching it instead of leaving it to the log. Settings ›
// Notes refuses a folder that cannot be made with the reason it cannot, and
// once another folder is chosen the old folder's banner goes.

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"
#include "e2e/StillScreen.h"
#include "e2e/TeamWorlds.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "e2e/WorldGit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

const QString kNotReached = QStringLiteral("stopped reaching");

// Clicks "Choose folder" on the Notes tab, types `folder` into the chooser
// and takes it.
bool chooseNotesFolder(World& world, const QRect& card, const QString& folder) {
  const std::optional<QRect> choose = world.desktop().scrollUntilText(QStringLiteral("Choose folder"), card);
  if (!choose || !world.desktop().click(choose->center())) return false;
  if (!waitForText(world, QStringLiteral("Use this folder"), std::nullopt, 20000)) return false;
  pause(500);  // the chooser's field takes keys a moment after its window shows; nothing on screen tells when
  if (!world.desktop().typeText(folder)) return false;
  pause(300);  // as a hand moves from the letters to Return
  return world.desktop().key(QStringLiteral("Return"));
}

TEST(E2EVaultSync, ARemoteNotReachedIsSaidInTheLibraryAndGoesWithTheFolderChosenInstead) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString vault = world.vault();
  ASSERT_TRUE(writeWorldFile(vault + QStringLiteral("/meetings/2026/03/standup.md"), "---\ntitle: Standup\n---\n"));
  // Without the app's guide, which it writes and commits at its start, and so syncs.
  QFile::remove(vault + QStringLiteral("/AGENTS.md"));
  QFile::remove(vault + QStringLiteral("/CLAUDE.md"));
  ASSERT_TRUE(world.commitVaultAsIs());
  // A computer whose name no resolver knows, as a remote typed wrong or a network gone.
  ASSERT_EQ(gitIn(world, vault, {"remote", "add", "origin", "ssh://git@notes.invalid/notes.git"}), 0);

  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  ASSERT_TRUE(waitForText(world, kNotReached, *window, 120000))
      << world.desktop().readText(*window).toStdString() << "\n" << world.appLog().toStdString();
  EXPECT_TRUE(world.desktop().findText(QStringLiteral("origin"), *window))
      << world.desktop().readText(*window).toStdString();
  world.screenshot(QStringLiteral("library-notes-stopped-reaching-the-remote"), *window);

  std::optional<QRect> card = openSettingsTab(world, QStringLiteral("Notes"));
  ASSERT_TRUE(card) << world.desktop().readText().toStdString();
  // A folder that cannot be made is refused with the reason, not as one of
  // another user's: inside the user's own folder made immutable (which holds
  // for root too), or, where the flag cannot be set, made read-only.
  const QString locked = world.home() + QStringLiteral("/Locked");
  ASSERT_TRUE(QDir().mkpath(locked));
  const bool immutable = world.run(QStringLiteral("chattr"), {QStringLiteral("+i"), locked}) == 0;
  // The world's folder goes with it, whatever the test met.
  const auto unlock = qScopeGuard([&] {
    if (immutable) world.run(QStringLiteral("chattr"), {QStringLiteral("-i"), locked});
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  });
  if (!immutable) {
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  }
  ASSERT_TRUE(chooseNotesFolder(world, *card, locked + QStringLiteral("/Notes")));
  // The alert's words, in whatever order the text recognizer reads them
  // off the page behind: the folder it names and what the system said.
  const QString said = immutable ? QStringLiteral("permitted") : QStringLiteral("denied");
  QString refusal;
  const bool refused = waitUntil(
      [&] {
        refusal = world.desktop().readText().simplified();
        return refusal.contains(QStringLiteral("/Locked")) && refusal.contains(said);
      },
      20000);
  ASSERT_TRUE(refused) << refusal.toStdString();
  EXPECT_FALSE(refusal.contains(QStringLiteral("you own"))) << refusal.toStdString();
  world.screenshot(QStringLiteral("settings-notes-folder-cannot-be-made-there"));
  ScreenChange alertClosed(world);
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Return")));
  alertClosed.settled(QStringLiteral("the alert closing"));
  EXPECT_FALSE(world.storedDefaults().value(QStringLiteral("vaultPath")).toString().startsWith(locked));

  const QString other = world.home() + QStringLiteral("/Other notes");
  ASSERT_TRUE(chooseNotesFolder(world, *card, other));
  ASSERT_TRUE(waitUntil(
      [&] { return world.storedDefaults().value(QStringLiteral("vaultPath")).toString() == other; }, 15000))
      << world.desktop().readText().toStdString();
  waitUntilStill(world, QStringLiteral("the Notes tab with the folder chosen"), card->adjusted(-20, -20, 20, 20));
  world.screenshot(QStringLiteral("settings-notes-other-folder-chosen"), card->adjusted(-20, -20, 20, 20));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Escape")));
  // The banner spoke of the folder chosen before; the new one has no remote to miss.
  EXPECT_TRUE(waitUntil([&] { return !world.desktop().findText(kNotReached, *window); }, 30000))
      << world.desktop().readText(*window).toStdString();
  pause(3000);  // nor does it come back: a span in which nothing may happen
  EXPECT_FALSE(world.desktop().findText(kNotReached, *window)) << world.desktop().readText(*window).toStdString();
  world.screenshot(QStringLiteral("library-other-folder-without-the-banner"), *window);
}

}  // namespace
}  // namespace brevio::e2e
