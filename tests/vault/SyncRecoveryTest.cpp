// A sync cut short at any step (git killed during the commit, the fetch,
// the rebase or the push, or the app with it) loses no note: the next run
// finds every note that was on disk still on disk and takes it into the
// history.

#include "GitFixtures.h"
#include "VaultFixture.h"

#include "platform/core/Log.h"
#include "support/TestSupport.h"
#include "vault/VaultGit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace brevio {
namespace {

using namespace std::chrono_literals;
using namespace test;

const QStringList kTestIdentity{"-c", "user.name=T", "-c", "user.email=t@t"};

class SyncRecoveryTest : public ::testing::Test {
 protected:
  SyncRecoveryTest() {
    VaultGit::resetForTesting();
    VaultGit::setGitProcessProbeForTesting([] { return false; });
  }
  ~SyncRecoveryTest() override { VaultGit::setGitProcessProbeForTesting({}); }
};

QString read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<missing>");
  return QString::fromUtf8(file.readAll());
}

QString committed(const QString& repository, const QString& relative) {
  bool ok = false;
  const QString text = git(repository, {"show", "HEAD:" + relative}, &ok);
  return ok ? text : QStringLiteral("<not committed>");
}

// The launch after the kill: a fresh process's first commit run.
QString relaunchAndCommit(const DivergedVault& d, const QStringList& paths) {
  VaultGit::resetForTesting();
  LogCapture log;
  commitAndWait(paths, "After the relaunch", d.root());
  return log.lines().join(u'\n');
}

void expectNoSyncLeftOver(const DivergedVault& d) {
  EXPECT_FALSE(VaultGit::rebaseInProgress(d.root() + "/.git"));
  EXPECT_FALSE(QFile::exists(d.root() + "/.git/brevio-pull-interrupted"));
  EXPECT_FALSE(QFile::exists(d.root() + "/.git/brevio-kept-files"));
  EXPECT_EQ(git(d.root(), {"stash", "list"}), QString());
}

TEST_F(SyncRecoveryTest, ARebaseKilledBetweenItsStepsIsUndoneAndEveryNoteWrittenSinceIsKept) {
  DivergedVault d = divergedVault();
  const QString branch = d.branch();
  // Two local notes to replay, and a change of a committed note that the
  // rebase puts aside (autostash) while it runs.
  for (const QString& note : {QStringLiteral("c1"), QStringLiteral("c2")}) {
    d.folder->write("meetings/" + note + ".md", (note.toUpper() + "\n").toUtf8());
    git(d.root(), {"add", "meetings/" + note + ".md"});
    git(d.root(), kTestIdentity + QStringList{"commit", "-qm", note});
  }
  d.folder->write("meetings/a.md", QByteArray("A edited\n"));
  git(d.root(), {"fetch", "-q"});
  // The app's own rebase as a kill between two of its steps leaves it: the
  // first note replayed, the second not yet, the change put aside.
  writeFile(d.root() + "/.git/brevio-pull-interrupted", {});
  git(d.root(), kTestIdentity + QStringList{"-c", "rebase.autostash=true", "-c", "sequence.editor=sed -i 1abreak",
                                            "rebase", "-i", "-q", "origin/" + branch});
  ASSERT_TRUE(VaultGit::rebaseInProgress(d.root() + "/.git"));
  ASSERT_FALSE(QFile::exists(d.folder->path("meetings/c2.md")));
  // Meanwhile notes are written and edited.
  d.folder->write("meetings/c1.md", QByteArray("C1 edited\n"));
  d.folder->write("meetings/d.md", QByteArray("D\n"));
  d.folder->write("meetings/e.md", QByteArray("E\n"));

  const QString log = relaunchAndCommit(d, {"meetings/e.md"});
  expectNoSyncLeftOver(d);
  const QList<std::pair<QString, QString>> notes = {{"meetings/a.md", "A edited\n"}, {"meetings/b.md", "B\n"},
                                                    {"meetings/c1.md", "C1 edited\n"}, {"meetings/c2.md", "C2\n"},
                                                    {"meetings/d.md", "D\n"},          {"meetings/e.md", "E\n"}};
  for (const auto& [path, text] : notes) {
    EXPECT_EQ(read(d.folder->path(path)), text) << path.toStdString() << log.toStdString();
    EXPECT_EQ(committed(d.root(), path) + "\n", text) << path.toStdString() << log.toStdString();
    EXPECT_EQ(committed(d.origin, path) + "\n", text) << path.toStdString() << log.toStdString();
  }
  EXPECT_EQ(git(d.root(), {"symbolic-ref", "--short", "HEAD"}), branch);
}

TEST_F(SyncRecoveryTest, ARebaseKilledBeforeItsStateWasWrittenGivesItsPutAsideChangeBack) {
  DivergedVault d = divergedVault();
  d.folder->write("meetings/a.md", QByteArray("A edited\n"));
  // What the rebase has written when it is killed right after putting the
  // change aside: its folder holding only the stash, the files reset.
  writeFile(d.root() + "/.git/brevio-pull-interrupted", {});
  const QString stash = git(d.root(), kTestIdentity + QStringList{"stash", "create"});
  ASSERT_FALSE(stash.isEmpty());
  writeFile(d.root() + "/.git/rebase-merge/autostash", (stash + "\n").toUtf8());
  git(d.root(), {"reset", "--hard", "-q"});
  ASSERT_EQ(read(d.folder->path("meetings/a.md")), "A\n");

  const QString log = relaunchAndCommit(d, {});
  expectNoSyncLeftOver(d);
  EXPECT_EQ(read(d.folder->path("meetings/a.md")), "A edited\n") << log.toStdString();
  EXPECT_EQ(committed(d.origin, "meetings/a.md"), "A edited") << log.toStdString();
  EXPECT_EQ(committed(d.origin, "meetings/b.md"), "B") << log.toStdString();
}

TEST_F(SyncRecoveryTest, ACommitKilledAfterStagingLeavesItsLockAndTheNextRunCommitsTheNote) {
  DivergedVault d = divergedVault();
  // Git staged the note and was killed holding the index's lock; the
  // relaunch comes some minutes later.
  d.folder->write("meetings/c.md", QByteArray("C\n"));
  git(d.root(), {"add", "meetings/c.md"});
  QFile::copy(d.root() + "/.git/index", d.root() + "/.git/index.lock");
  setAge(d.root() + "/.git/index.lock", 10min);

  const QString log = relaunchAndCommit(d, {});
  expectNoSyncLeftOver(d);
  EXPECT_EQ(committed(d.origin, "meetings/c.md"), "C") << log.toStdString();
  EXPECT_EQ(committed(d.origin, "meetings/b.md"), "B") << log.toStdString();
}

TEST_F(SyncRecoveryTest, TheLaunchEndsASyncTheAppWasKilledInWithoutWaitingForANoteToCommit) {
  DivergedVault d = divergedVault();
  // The app died during its fetch: the marker stands, no rebase began, and
  // a note was written meanwhile.
  writeFile(d.root() + "/.git/brevio-pull-interrupted", {});
  d.folder->write("meetings/c.md", QByteArray("C\n"));
  VaultGit::resetForTesting();
  LogCapture log;
  VaultGit::recoverAtLaunch(d.root());
  VaultGit::queue().drain();
  expectNoSyncLeftOver(d);
  EXPECT_EQ(committed(d.origin, "meetings/c.md"), "C") << log.lines().join(u'\n').toStdString();
  EXPECT_EQ(read(d.folder->path("meetings/b.md")), "B\n");

  // A launch with nothing left cut short runs no git at all.
  const QString head = git(d.root(), {"rev-parse", "HEAD"});
  d.folder->write("meetings/d.md", QByteArray("D\n"));
  VaultGit::recoverAtLaunch(d.root());
  VaultGit::queue().drain();
  EXPECT_EQ(git(d.root(), {"rev-parse", "HEAD"}), head);
}

// A far side that takes the connection and never answers, so git waits on it.
class SilentFarSide {
 public:
  SilentFarSide() { m_server.listen(QHostAddress::LocalHost); }
  QString address() const { return QStringLiteral("git://127.0.0.1:%1/notes.git").arg(m_server.serverPort()); }

 private:
  QTcpServer m_server;  // never accepts: the kernel queues the connection
};

// The git processes this test process started.
QList<pid_t> childGits() {
  QList<pid_t> found;
  for (const qint64 git : childProcessesNamed(::getpid(), QStringLiteral("git"))) found.append(static_cast<pid_t>(git));
  return found;
}

// Kills with SIGKILL the first git that stays on the silent far side: the
// one git process of the run that lives on, run after run of the probe.
class GitKiller {
 public:
  GitKiller()
      : m_thread([this] {
          for (int look = 0; look < 200000 && !m_stop; ++look) {
            const QList<pid_t> gits = childGits();
            if (gits.size() == 1 && gits == m_last && ++m_seen > 50) {
              ::kill(gits.first(), SIGKILL);
              m_killed = true;
              return;
            }
            if (gits != m_last) m_seen = 0;
            m_last = gits;
            std::this_thread::sleep_for(1ms);
          }
        }) {}
  ~GitKiller() {
    m_stop = true;
    m_thread.join();
  }
  bool killed() const { return m_killed; }
  GitKiller(const GitKiller&) = delete;
  GitKiller& operator=(const GitKiller&) = delete;

 private:
  QList<pid_t> m_last;
  int m_seen = 0;
  std::atomic<bool> m_stop = false;
  std::atomic<bool> m_killed = false;
  std::thread m_thread;
};

TEST_F(SyncRecoveryTest, AFetchOrPushKilledOnAFarSideThatStallsLosesNothingAndTheNextRunSyncs) {
  for (const QString& step : {QStringLiteral("url"), QStringLiteral("pushurl")}) {
    DivergedVault d = divergedVault();
    const SilentFarSide silent;
    // The far side stalls for the fetch (url) or the push (pushurl); the
    // other way goes to the origin folder.
    git(d.root(), {"config", "remote.origin.url", step == u"url" ? silent.address() : d.origin});
    git(d.root(), {"config", "remote.origin.pushurl", step == u"url" ? d.origin : silent.address()});
    d.folder->write("meetings/c.md", QByteArray("C\n"));
    LogCapture log;
    {
      const GitKiller killer;
      commitAndWait({"meetings/c.md"}, "Note C", d.root());
      EXPECT_TRUE(killer.killed()) << step.toStdString();
    }
    EXPECT_EQ(committed(d.root(), "meetings/c.md"), "C") << step.toStdString();
    EXPECT_TRUE(log.contains(step == u"url" ? "pull --rebase failed" : "push failed")) << log.lines().join(u'\n').toStdString();

    // The far side answers again.
    git(d.root(), {"config", "remote.origin.url", d.origin});
    git(d.root(), {"config", "--unset", "remote.origin.pushurl"});
    d.folder->write("meetings/d.md", QByteArray("D\n"));
    const QString after = relaunchAndCommit(d, {"meetings/d.md"});
    expectNoSyncLeftOver(d);
    for (const QString& note : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}) {
      EXPECT_EQ(committed(d.origin, "meetings/" + note + ".md"), note.toUpper()) << step.toStdString() << after.toStdString();
      EXPECT_TRUE(QFile::exists(d.folder->path("meetings/" + note + ".md"))) << step.toStdString();
    }
  }
}

}  // namespace
}  // namespace brevio
