// What git leaves in the system's temporary folder when the app is killed
// while git runs (a crash does the same): the next launch removes it, and
// keeps the folder its own git works in.

#include "e2e/ChildProcess.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace brevio::e2e {
namespace {

int git(World& world, const QStringList& arguments) {
  return world.run(QStringLiteral("git"), QStringList{QStringLiteral("-C"), world.vault()} + arguments);
}

// The private folders of git runs of the app `pid` in `temporary`.
QStringList gitFoldersOf(const QString& temporary, qint64 pid) {
  return QDir(temporary).entryList({QStringLiteral("tavlin-git-%1-*").arg(pid)}, QDir::Dirs | QDir::NoDotAndDotDot);
}

// The git processes the app `pid` runs now.
QList<qint64> gitsOf(qint64 pid) { return test::childProcessesNamed(pid, QStringLiteral("git")); }

bool processGone(qint64 pid) { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }

TEST(E2ETemporaryFolders, AKilledAppsGitFoldersAreGoneAfterTheNextLaunchAndThoseOfACopyStillAtWorkStay) {
  World::Options options;
  options.audio = false;
  options.modelServer = false;
  World world(options);
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  // The system's temporary folder, as the user's session names it: this
  // world's own, so that only its app's folders are in it.
  const QString temporary = world.root() + QStringLiteral("/tmp");
  ASSERT_TRUE(QDir().mkpath(temporary));
  world.setEnvironmentVariable(QStringLiteral("TMPDIR"), temporary);

  // The notes sync with a far side that takes git's connection and never
  // answers, so the launch's sync is under way when the app is killed.
  const QString note = world.vault() + QStringLiteral("/meetings/2026/03/standup.md");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(note).path()));
  QFile file(note);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("---\ntitle: Standup\n---\n") > 0);
  file.close();
  ASSERT_TRUE(world.commitVaultAsIs());
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  const QString address = QStringLiteral("git://127.0.0.1:%1/notes.git").arg(silent.serverPort());
  ASSERT_EQ(git(world, {"remote", "add", "origin", address}), 0);
  // The user allowed the folder to sync there at an earlier launch.
  world.setDefault(QStringLiteral("vaultSyncConsents"),
                   QJsonObject{{QDir::cleanPath(world.vault()), QJsonArray{QStringLiteral("place:") + address}}});

  ASSERT_TRUE(world.startApp());
  const qint64 killed = world.app()->pid();
  QList<qint64> running;
  ASSERT_TRUE(waitFor(QStringLiteral("the app's git to run against the far side"),
                      [&] {
                        running = gitsOf(killed);
                        return !running.isEmpty() && !gitFoldersOf(temporary, killed).isEmpty();
                      },
                      120000))
      << world.appLog().toStdString();
  ::kill(pid_t(killed), SIGKILL);
  ASSERT_TRUE(world.app()->waitForExit(20000));
  // Its git goes with it; its folders stay behind, which nothing else removes.
  ASSERT_TRUE(waitFor(QStringLiteral("the killed app's git to end"),
                      [&] { return std::all_of(running.begin(), running.end(), processGone); }, 60000));
  ASSERT_FALSE(gitFoldersOf(temporary, killed).isEmpty()) << "the killed app left no folder of its git";
  const QStringList left = QDir(temporary).entryList({QStringLiteral("*-%1-*").arg(killed)}, QDir::Dirs);

  // Another copy of the app still runs meanwhile (here the agent server a
  // coding agent started), and a folder of its own stands for one of its
  // git runs: that one is at work, and stays.
  const std::unique_ptr<ChildProcess> other =
      world.startProgram(QStringLiteral("agent-server"), tavlinExecutable(), {QStringLiteral("--mcp")}, true);
  ASSERT_TRUE(other);
  const QString working = temporary + QStringLiteral("/tavlin-git-%1-Run0ne").arg(other->pid());
  ASSERT_TRUE(QDir().mkpath(working + QStringLiteral("/tmp")));

  ASSERT_TRUE(world.startApp({}, QStringLiteral("relaunch")));
  EXPECT_TRUE(waitFor(QStringLiteral("the killed app's git folders to go"),
                      [&] { return gitFoldersOf(temporary, killed).isEmpty(); }, 120000))
      << gitFoldersOf(temporary, killed).join(u' ').toStdString() << "\n" << world.appLog().toStdString();
  EXPECT_TRUE(world.waitForLog(QStringLiteral("removed %1 temporary folder(s)").arg(left.size()), 30000))
      << world.appLog().toStdString();
  EXPECT_TRUE(QFileInfo(working + QStringLiteral("/tmp")).isDir()) << "the folder of a copy still at work was removed";
  ASSERT_TRUE(other->running()) << "the other copy ended meanwhile, which proves nothing";
}

}  // namespace
}  // namespace brevio::e2e
