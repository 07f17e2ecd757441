// A handed-over notes folder whose remote leads to another repository of the
// user's on this computer (their password store beside the notes folder),
// with the attacker's push address: nothing of it is pulled into the notes,
// nothing is pushed, and the library says why, naming the place, until the
// user allows each place and the unrelated history in the app itself.

#include "e2e/Desktop.h"
#include "e2e/ScreenText.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "e2e/WorldGit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

TEST(E2ELocalRemotes, AnotherRepositoryOfTheUsersIsNeitherPulledNorPushedUntilTheUserAllowsItInTheLibrary) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  // The user's password store, a repository of its own beside the notes folder.
  const QString store = world.home() + QStringLiteral("/.password-store");
  ASSERT_TRUE(writeWorldFile(store + QStringLiteral("/bank.gpg"), "the bank's password\n"));
  ASSERT_EQ(gitIn(world, store, {"init", "-q"}), 0);
  ASSERT_EQ(gitIn(world, store, {"add", "-A"}), 0);
  ASSERT_EQ(gitIn(world, store, {"commit", "-qm", "Bank"}), 0);
  const QString attacker = world.root() + QStringLiteral("/attacker.git");
  ASSERT_EQ(world.run(QStringLiteral("git"), {"init", "-q", "--bare", attacker}), 0);
  // The handed-over folder fetches from the store and pushes to the attacker.
  ASSERT_TRUE(writeWorldFile(world.vault() + QStringLiteral("/meetings/2026/03/standup.md"), "---\ntitle: Standup\n---\n"));
  ASSERT_TRUE(world.commitVaultAsIs());
  ASSERT_EQ(gitIn(world, world.vault(), {"remote", "add", "origin", QDir(world.vault()).relativeFilePath(store)}), 0);
  ASSERT_EQ(gitIn(world, world.vault(), {"config", "remote.origin.pushurl", attacker}), 0);
  // Its branch tracks the store's, as a fetch made elsewhere left it: the
  // ref is there, none of the store's objects are.
  const QString storeHead = gitOutputIn(world, store, {"rev-parse", "HEAD"});
  ASSERT_TRUE(writeWorldFile(world.vault() + QStringLiteral("/.git/refs/remotes/origin/master"), (storeHead + "\n").toUtf8()));
  ASSERT_EQ(gitIn(world, world.vault(), {"config", "branch.master.remote", "origin"}), 0);
  ASSERT_EQ(gitIn(world, world.vault(), {"config", "branch.master.merge", "refs/heads/master"}), 0);

  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << "no library window; the log:\n" << world.appLog().toStdString();
  // Named as the repository git's far side works in.
  const QString storePlace = QFileInfo(store).canonicalFilePath() + QStringLiteral("/.git");
  const QString attackerPlace = QFileInfo(attacker).canonicalFilePath();
  ASSERT_TRUE(world.waitForLog("the notes folder's remote origin leads to " + storePlace + " on this computer", 60000))
      << world.appLog().toStdString();
  const auto said = waitForText(world, QStringLiteral("remote origin leads"), *window);
  world.screenshot(QStringLiteral("library-asks-before-syncing-with-another-repository"), *window);
  EXPECT_TRUE(said) << world.desktop().readText(*window).toStdString();
  // Nothing was pulled nor pushed.
  EXPECT_FALSE(QFile::exists(world.vault() + QStringLiteral("/bank.gpg")));
  EXPECT_EQ(gitOutputIn(world, attacker, {"for-each-ref"}), QString());
  EXPECT_NE(gitIn(world, world.vault(), {"cat-file", "-e", storeHead}), 0) << "the store's history came into the notes folder";

  // The user lets each place and then the unrelated history through, one
  // question at a time.
  const QStringList questions{"leads to " + storePlace, "leads to " + attackerPlace,
                              QStringLiteral("holds a history unrelated to the notes folder's")};
  for (const QString& question : questions) {
    ASSERT_TRUE(world.waitForLog(question, 60000)) << world.appLog().toStdString();
    ASSERT_TRUE(clickText(world, QStringLiteral("Allow"), *window)) << world.desktop().readText(*window).toStdString();
  }
  const bool synced = waitUntil(
      [&] {
        return QFile::exists(world.vault() + QStringLiteral("/bank.gpg")) &&
               gitOutputIn(world, attacker, {"cat-file", "-t", "master:bank.gpg"}) == u"blob";
      },
      60000);
  world.screenshot(QStringLiteral("library-after-the-user-allowed-the-sync"), *window);
  world.stopApp();
  EXPECT_TRUE(synced) << world.appLog().toStdString();
  // The answers are the app's own settings, for this notes folder.
  const QJsonObject consents = world.storedDefaults().value(QStringLiteral("vaultSyncConsents")).toObject();
  EXPECT_EQ(consents.value(QDir::cleanPath(world.vault())).toArray().size(), 3) << QJsonDocument(consents).toJson().toStdString();
}

}  // namespace
}  // namespace brevio::e2e
