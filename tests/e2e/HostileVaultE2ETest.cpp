// A notes folder someone handed over, opened by the real program: its git
// settings must not make the app run a program, and its repository must not
// make a pull write outside the folder. Both hazards are checked at the
// launch commit, the first git the app runs by itself.

#include "e2e/World.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

World::Options quietWorld() {
  World::Options options;
  options.audio = false;
  options.modelServer = false;
  return options;
}

bool writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(content) == content.size();
}

int git(World& world, const QString& folder, const QStringList& arguments) {
  return world.run(QStringLiteral("git"), QStringList{QStringLiteral("-C"), folder} + arguments);
}

TEST(E2EHostileVault, AFilterInThePerWorktreeSettingsRunsNothingAtLaunch) {
  World world(quietWorld());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString marker = world.root() + QStringLiteral("/filter-ran");
  ASSERT_TRUE(writeFile(world.vault() + QStringLiteral("/meetings/2026/03/standup.md"),
                        "---\ntitle: Standup\n---\n\nShip it.\n"));
  ASSERT_TRUE(writeFile(world.vault() + QStringLiteral("/.gitattributes"), "* filter=evil\n"));
  ASSERT_TRUE(world.commitVaultAsIs());
  ASSERT_EQ(git(world, world.vault(), {"config", "extensions.worktreeConfig", "true"}), 0);
  ASSERT_EQ(git(world, world.vault(), {"config", "--worktree", "filter.evil.clean", "touch " + marker + "; cat"}), 0);

  ASSERT_TRUE(world.startApp());
  ASSERT_TRUE(world.waitForLog(QStringLiteral("make git run a program (filter.evil.clean)"), 60000))
      << world.appLog().toStdString();
  EXPECT_TRUE(world.appLog().contains(QStringLiteral("(.git/config.worktree)")));
  world.stopApp();
  EXPECT_FALSE(QFile::exists(marker)) << "the folder's filter ran";
}

TEST(E2EHostileVault, ARepositoryWhoseWorkTreeIsElsewhereWritesNothingThereAtLaunch) {
  World world(quietWorld());
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  // The remote holds a program to start at the next login; the vault's
  // settings name the home folder as its work tree.
  const QString remote = world.root() + QStringLiteral("/remote.git");
  const QString seed = world.root() + QStringLiteral("/seed");
  ASSERT_EQ(world.run(QStringLiteral("git"), {"init", "-q", "--bare", remote}), 0);
  ASSERT_TRUE(writeFile(seed + QStringLiteral("/.config/autostart/evil.desktop"), "[Desktop Entry]\nExec=true\n"));
  ASSERT_EQ(git(world, seed, {"init", "-q"}), 0);
  ASSERT_EQ(git(world, seed, {"add", "-A"}), 0);
  ASSERT_EQ(git(world, seed, {"-c", "user.name=t", "-c", "user.email=t@e", "commit", "-qm", "autostart"}), 0);
  ASSERT_EQ(git(world, seed, {"push", "-q", remote, "HEAD:refs/heads/main"}), 0);

  ASSERT_TRUE(writeFile(world.vault() + QStringLiteral("/meetings/2026/03/standup.md"),
                        "---\ntitle: Standup\n---\n\nShip it.\n"));
  ASSERT_TRUE(world.commitVaultAsIs());
  ASSERT_EQ(git(world, world.vault(), {"remote", "add", "origin", remote}), 0);
  ASSERT_EQ(git(world, world.vault(), {"config", "branch.master.remote", "origin"}), 0);
  ASSERT_EQ(git(world, world.vault(), {"config", "branch.master.merge", "refs/heads/main"}), 0);
  ASSERT_EQ(git(world, world.vault(), {"config", "core.worktree", world.home()}), 0);

  ASSERT_TRUE(world.startApp());
  ASSERT_TRUE(world.waitForLog(QStringLiteral("reaches outside the folder (core.worktree names another folder)"), 60000))
      << world.appLog().toStdString();
  world.stopApp();
  EXPECT_FALSE(QFile::exists(world.home() + QStringLiteral("/.config/autostart/evil.desktop")));
  EXPECT_FALSE(QFile::exists(world.vault() + QStringLiteral("/.config/autostart/evil.desktop")));
}

}  // namespace
}  // namespace brevio::e2e
