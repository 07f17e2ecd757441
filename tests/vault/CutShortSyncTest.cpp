// A far side that misbehaves on git's own protocol: a pack without end is
// stopped past the fetch's bound, however it ends nothing of it stays in the
// vault, and a sync that stalls does not hold the next note's commit back.

#include "GitFixtures.h"
#include "GitLayersForTesting.h"
#include "LoopbackGitDaemon.h"
#include "VaultFixture.h"

#include "platform/core/Log.h"
#include "support/TestSupport.h"
#include "vault/NetworkCommand.h"
#include "vault/VaultGit.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

namespace brevio {
namespace {

using namespace test;
using namespace std::chrono_literals;

// What git keeps in .git while a fetch or push is under way, and after one
// that was cut short, if nobody removes it.
QStringList temporariesIn(const QString& gitDir) {
  QStringList found;
  QDirIterator it(gitDir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString name = it.fileName();
    if (name.startsWith(u"tmp_") || name.startsWith(u"incoming-") || (name.endsWith(u".lock") && name != u"index.lock")) {
      found << QDir(gitDir).relativeFilePath(path);
    }
  }
  return found;
}

qint64 packBytesIn(const QString& gitDir) {
  qint64 total = 0;
  for (const QFileInfo& file : QDir(gitDir + "/objects/pack").entryInfoList({"tmp_pack_*"}, QDir::Files)) total += file.size();
  return total;
}

// Waits, for a minute at most, until `done` holds.
bool eventually(const std::function<bool()>& done) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > 60000) return false;
    QThread::msleep(20);
  }
  return true;
}

// The push's quarantine folders in a far side's repository.
QStringList quarantinesIn(const QString& gitDir) {
  return QDir(gitDir + "/objects").entryList({"tmp_objdir-*", "incoming-*"}, QDir::Dirs | QDir::Hidden);
}

// The processes whose working folder lies inside `folder`.
QStringList processesIn(const QString& folder) {
  QStringList found;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    const QString cwd = QFile::symLinkTarget(QStringLiteral("/proc/") + entry + QStringLiteral("/cwd"));
    if (cwd == folder || cwd.startsWith(folder + u'/')) {
      QFile command(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
      command.open(QIODevice::ReadOnly);
      found << entry + u' ' + QString::fromUtf8(command.readAll().replace('\0', ' '));
    }
  }
  return found;
}

class CutShortSyncTest : public ::testing::Test {
 protected:
  CutShortSyncTest() {
    VaultGit::resetForTesting();
    VaultGit::setGitProcessProbeForTesting([] { return false; });
  }
  ~CutShortSyncTest() override {
    VaultGit::setGitProcessProbeForTesting({});
    VaultGit::setFetchByteLimit(kUsualLimit);
  }
  const qint64 kUsualLimit = VaultGit::fetchByteLimit();
};

TEST_F(CutShortSyncTest, AFetchOfAPackWithoutEndLeavesNothingInTheVaultHoweverItIsCutShort) {
  constexpr qint64 kBound = 4 << 20;
  struct Case {
    const char* how;
    bool killedFromOutside;  // else stopped past the fetch's bound
    bool throughLink;        // the app names the vault by a link to it
  };
  for (const Case& c : {Case{"stopped past its bound", false, false}, Case{"killed mid-pack", true, false},
                        Case{"stopped past its bound, the vault named by a link", false, true}}) {
    DivergedVault d = divergedVault();
    const LoopbackGitDaemon daemon(LoopbackGitDaemon::Mode::endlessPack);
    ASSERT_TRUE(daemon.listening());
    git(d.root(), {"config", "remote.origin.url", daemon.address()});
    VaultGit::setFetchByteLimit(c.killedFromOutside ? kUsualLimit : kBound);
    std::atomic<bool> killed = false;
    std::thread killer;
    if (c.killedFromOutside) {
      killer = std::thread([&] {
        // Once the pack is well under way, the fetch's git goes as a crash
        // or the system would end it.
        if (!eventually([&] { return packBytesIn(d.root() + "/.git") > kBound; })) return;
        for (const qint64 fetch : childProcessesNamed(::getpid(), QStringLiteral("git"))) ::kill(static_cast<pid_t>(fetch), SIGKILL);
        killed = true;
      });
    }
    d.folder->write("meetings/c.md", QByteArray("C\n"));
    LogCapture log;
    QString vault = d.root();
    if (c.throughLink) {
      vault = makeTempFolder(QStringLiteral("link")) + "/notes";
      ASSERT_TRUE(QFile::link(d.root(), vault));
    }
    commitAndWait({"meetings/c.md"}, "Note C", vault);
    if (killer.joinable()) killer.join();
    const std::string said = std::string(c.how) + "\n" + log.lines().join(u'\n').toStdString();

    EXPECT_EQ(subjects(d.root()).value(0), QStringLiteral("Note C")) << said;
    EXPECT_GT(daemon.packBytesSent(), kBound) << said;
    EXPECT_EQ(temporariesIn(d.root() + "/.git").join(u'\n').toStdString(), "") << said;
    // Nothing of the fetch reads on from the far side.
    EXPECT_EQ(processesIn(QDir(d.root()).canonicalPath()).join(u'\n').toStdString(), "") << said;
    if (c.killedFromOutside) {
      EXPECT_TRUE(killed) << said;
      EXPECT_TRUE(log.contains(QStringLiteral("pull --rebase failed"))) << said;
    } else {
      EXPECT_TRUE(log.contains(QStringLiteral("the notes folder's remote origin sent more than 4 MiB in one fetch"))) << said;
    }
  }
}

// While the app's fetch runs, the user tags a commit and fetches another
// remote from a terminal. The fetch then fails (its pack had no end): it
// wrote no ref of its own, and what it leaves behind goes, never the user's.
TEST_F(CutShortSyncTest, AFetchThatFailsLeavesTheRefsTheUserMadeWhileItRan) {
  DivergedVault d = divergedVault();
  const QString gitDir = d.root() + "/.git";
  git(d.root(), {"remote", "add", "mine", d.origin});
  const QString originRefs = git(d.root(), {"for-each-ref", "refs/remotes/origin"});
  std::atomic<int> asked = 0;
  std::atomic<bool> usersWorkDone = false;
  // The first request lists the far side's refs, the second is the fetch's.
  const LoopbackGitDaemon daemon(LoopbackGitDaemon::Mode::endlessPack, [&](const QByteArray&, pid_t) {
    if (++asked != 2) return;
    git(d.root(), {"-c", "user.name=U", "-c", "user.email=u@example.invalid", "tag", "-a", "v1", "-m", "Version 1"});
    git(d.root(), {"fetch", "-q", "mine"});
    usersWorkDone = true;
  });
  ASSERT_TRUE(daemon.listening());
  git(d.root(), {"config", "remote.origin.url", daemon.address()});
  VaultGit::setFetchByteLimit(4 << 20);
  d.folder->write("meetings/c.md", QByteArray("C\n"));
  LogCapture log;
  commitAndWait({"meetings/c.md"}, "Note C", d.root());
  const std::string said = log.lines().join(u'\n').toStdString();
  ASSERT_TRUE(usersWorkDone) << said;
  ASSERT_TRUE(log.contains(QStringLiteral("the notes folder's remote origin sent more than 4 MiB in one fetch"))) << said;
  EXPECT_EQ(subjects(d.root()).value(0), QStringLiteral("Note C")) << said;
  EXPECT_EQ(git(d.root(), {"for-each-ref", "--format=%(refname)", "refs/tags", "refs/remotes/mine"}),
            "refs/remotes/mine/" + d.branch() + "\nrefs/tags/v1")
      << said;
  EXPECT_TRUE(QFile::exists(gitDir + "/logs/refs/remotes/mine/" + d.branch())) << said;
  EXPECT_EQ(git(d.root(), {"cat-file", "-p", "v1"}).section(u'\n', -1), QStringLiteral("Version 1")) << said;
  EXPECT_EQ(git(d.root(), {"for-each-ref", "refs/remotes/origin"}), originRefs) << said;
  EXPECT_EQ(temporariesIn(gitDir).join(u'\n').toStdString(), "") << said;
}

// One ref of a fetch that git cannot write (another git holds its lock)
// leaves every ref of that fetch unwritten: the branch pulled is not moved
// on to what came, nor rebased onto.
TEST_F(CutShortSyncTest, AFetchThatCannotWriteOneRefWritesNone) {
  DivergedVault d = divergedVault();
  git(d.origin, {"branch", "other", d.branch()});
  const QString before = git(d.root(), {"rev-parse", "refs/remotes/origin/" + d.branch()});
  ASSERT_FALSE(before.isEmpty());
  ASSERT_TRUE(writeFile(d.root() + "/.git/refs/remotes/origin/other.lock", ""));
  d.folder->write("meetings/c.md", QByteArray("C\n"));
  LogCapture log;
  commitAndWait({"meetings/c.md"}, "Note C", d.root());
  const std::string said = log.lines().join(u'\n').toStdString();
  EXPECT_EQ(subjects(d.root()).value(0), QStringLiteral("Note C")) << said;
  EXPECT_EQ(git(d.root(), {"rev-parse", "refs/remotes/origin/" + d.branch()}), before) << said;
  EXPECT_FALSE(QFile::exists(d.root() + "/meetings/b.md")) << said;
}

// The app's side of the next test, in a process of its own: it commits the
// note C, whose sync fetches from the remote that sends a pack without end,
// until the process is killed.
TEST_F(CutShortSyncTest, DISABLED_TheAppsRunThatIsKilledMidFetch) {
  const QString vault = qEnvironmentVariable("BREVIO_TEST_KILLED_VAULT");
  ASSERT_FALSE(vault.isEmpty());
  commitAndWait({"meetings/c.md"}, "Note C", vault);
  ADD_FAILURE() << "the fetch ended before the app was killed";
}

// The app killed (kill -9) while its fetch receives a pack; before the next
// launch the user tags a commit and fetches another remote from a terminal.
// The next run removes what the killed fetch left, never a ref or reflog of
// the user's, and the user's own git goes on working there.
TEST_F(CutShortSyncTest, AfterTheAppIsKilledMidFetchTheUsersOwnTagAndFetchStayAndKeepWorking) {
  DivergedVault d = divergedVault();
  const QString gitDir = d.root() + "/.git";
  git(d.root(), {"remote", "add", "mine", d.origin});
  const QString originRefs = git(d.root(), {"for-each-ref", "refs/remotes/origin"});
  auto daemon = std::make_unique<LoopbackGitDaemon>(LoopbackGitDaemon::Mode::endlessPack);
  ASSERT_TRUE(daemon->listening());
  git(d.root(), {"config", "remote.origin.url", daemon->address()});
  d.folder->write("meetings/c.md", QByteArray("C\n"));
  ChildRun app;
  std::thread running([&] {
    app = runTestInChild(QStringLiteral("CutShortSyncTest.DISABLED_TheAppsRunThatIsKilledMidFetch"),
                         {QStringLiteral("BREVIO_TEST_KILLED_VAULT=") + d.root()});
  });
  const bool underWay = eventually([&] { return packBytesIn(gitDir) > (1 << 20); });
  // The app and every git it started go at once, as a crash or the system
  // ends them.
  QList<qint64> killed =
      childProcessesNamed(::getpid(), QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15));
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    for (const qint64 process : QList<qint64>(killed)) {
      if (entry.toLongLong() > 0 && descendsFrom(entry.toLongLong(), process)) killed << entry.toLongLong();
    }
  }
  for (const qint64 process : killed) ::kill(static_cast<pid_t>(process), SIGKILL);
  running.join();
  daemon.reset();
  ASSERT_TRUE(underWay) << app.output.toStdString();
  ASSERT_FALSE(app.passed) << app.output.toStdString();
  ASSERT_TRUE(QFile::exists(gitDir + "/" + kNetworkRunLedger)) << "the killed app left no ledger";
  ASSERT_FALSE(temporariesIn(gitDir).isEmpty()) << "the killed fetch left nothing behind";
  EXPECT_EQ(git(d.root(), {"for-each-ref", "refs/remotes/origin"}), originRefs) << "the cut fetch wrote a ref";

  // The user, from a terminal, while the app is down.
  git(d.root(), {"-c", "user.name=U", "-c", "user.email=u@example.invalid", "tag", "-a", "v1", "-m", "Version 1"});
  git(d.root(), {"fetch", "-q", "mine"});
  // The next launch's run, the remote back as it was.
  git(d.root(), {"config", "remote.origin.url", d.origin});
  d.folder->write("meetings/d.md", QByteArray("D\n"));
  LogCapture log;
  commitAndWait({"meetings/d.md"}, "Note D", d.root());
  const std::string said = log.lines().join(u'\n').toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("removing what a sync cut short by the end of the app left"))) << said;
  EXPECT_EQ(subjects(d.origin).value(0), QStringLiteral("Note D")) << said;
  EXPECT_EQ(temporariesIn(gitDir).join(u'\n').toStdString(), "") << said;
  EXPECT_FALSE(QFile::exists(gitDir + "/" + kNetworkRunLedger)) << said;
  EXPECT_EQ(git(d.root(), {"for-each-ref", "--format=%(refname)", "refs/tags", "refs/remotes/mine"}),
            "refs/remotes/mine/" + d.branch() + "\nrefs/tags/v1")
      << said;
  EXPECT_TRUE(QFile::exists(gitDir + "/logs/refs/remotes/mine/" + d.branch())) << said;
  // The user's own git works there as before.
  bool tagged = false;
  bool fetched = false;
  git(d.root(), {"tag", "v2"}, &tagged);
  git(d.root(), {"fetch", "-q", "mine"}, &fetched);
  EXPECT_TRUE(tagged);
  EXPECT_TRUE(fetched);
}

TEST_F(CutShortSyncTest, APushKilledWhileTheFarSideReceivesLeavesNoQuarantineThere) {
  // The confinement alone holds the far side here.
  switchGitCheckOff(true);
  DivergedVault d = divergedVault();
  // Big enough that receiving it takes a while.
  QByteArray noise(24 << 20, Qt::Uninitialized);
  QRandomGenerator(108).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
  d.folder->write("meetings/c.md", noise.toBase64());
  std::atomic<bool> killed = false;
  std::thread killer([&] {
    if (!eventually([&] { return !quarantinesIn(d.origin).isEmpty(); })) return;
    for (const qint64 push : childProcessesNamed(::getpid(), QStringLiteral("git"))) ::kill(static_cast<pid_t>(push), SIGKILL);
    killed = true;
  });
  LogCapture log;
  commitAndWait({"meetings/c.md"}, "Note C", d.root());
  killer.join();
  switchGitCheckOff(false);
  const std::string said = log.lines().join(u'\n').toStdString();
  ASSERT_TRUE(killed) << "the push never reached the far side\n" << said;
  EXPECT_EQ(quarantinesIn(d.origin).join(u'\n').toStdString(), "") << said;
  EXPECT_EQ(temporariesIn(d.origin).join(u'\n').toStdString(), "") << said;
  EXPECT_EQ(subjects(d.root()).value(0), QStringLiteral("Note C")) << said;
}

TEST_F(CutShortSyncTest, AFarSideOfferingTwoHundredThousandBranchesGetsNoneOfThemWritten) {
  switchGitCheckOff(true);
  DivergedVault d = divergedVault();
  const QString tip = git(d.origin, {"rev-parse", "HEAD"});
  const int offered = 200000 + git(d.origin, {"for-each-ref", "--format=x", "refs/heads", "refs/tags"}).count(u'x');
  ASSERT_FALSE(QFile::exists(d.origin + "/packed-refs"));
  QByteArray packed("# pack-refs with: peeled fully-peeled sorted \n");
  for (int branch = 0; branch < 200000; ++branch) {
    packed += tip.toLatin1() + " refs/heads/many/" + QByteArray::number(branch).rightJustified(6, '0') + '\n';
  }
  QFile refs(d.origin + "/packed-refs");
  ASSERT_TRUE(refs.open(QIODevice::WriteOnly));
  refs.write(packed);
  refs.close();
  const int before = git(d.root(), {"for-each-ref", "--format=x"}).count(u'x');
  d.folder->write("meetings/c.md", QByteArray("C\n"));
  LogCapture log;
  commitAndWait({"meetings/c.md"}, "Note C", d.root());
  switchGitCheckOff(false);
  const std::string said = log.lines().join(u'\n').toStdString();
  EXPECT_EQ(subjects(d.root()).value(0), QStringLiteral("Note C")) << said;
  EXPECT_TRUE(log.contains(QStringLiteral("the notes folder's remote origin offers %1 branches and tags, more than "
                                          "the 10000 a notes folder could have")
                               .arg(offered)))
      << said;
  EXPECT_EQ(git(d.root(), {"for-each-ref", "--format=x"}).count(u'x'), before) << said;
  EXPECT_FALSE(QDir(d.root() + "/.git/refs/remotes/origin/many").exists()) << said;
  EXPECT_FALSE(QDir(d.root() + "/.git/logs/refs/remotes/origin/many").exists()) << said;
}

TEST_F(CutShortSyncTest, TheNextNoteCommitsWhileTheSyncBeforeItStalls) {
  DivergedVault d = divergedVault();
  auto daemon = std::make_unique<LoopbackGitDaemon>(LoopbackGitDaemon::Mode::stall);
  ASSERT_TRUE(daemon->listening());
  git(d.root(), {"config", "remote.origin.url", daemon->address()});
  LogCapture log;
  d.folder->write("meetings/c.md", QByteArray("C\n"));
  VaultGit::commit({"meetings/c.md"}, "Note C", d.root());
  // The fetch of note C's run waits on the far side, which never answers.
  ASSERT_TRUE(eventually([&] { return daemon->connections() >= 1; }));
  d.folder->write("meetings/d.md", QByteArray("D\n"));
  VaultGit::commit({"meetings/d.md"}, "Note D", d.root());
  ASSERT_TRUE(eventually([&] { return subjects(d.root()).value(0) == u"Note D"; })) << log.lines().join(u'\n').toStdString();
  // Note D's own sync stalls in turn, until the far side goes away.
  daemon.reset();
  VaultGit::queue().drain();
  QCoreApplication::processEvents();
  const std::string said = log.lines().join(u'\n').toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("the sync gave way to a newer note"))) << said;
  EXPECT_FALSE(log.contains(QStringLiteral("git timeout"))) << said;
  EXPECT_EQ(subjects(d.root()).mid(0, 2), (QStringList{"Note D", "Note C"})) << said;
  EXPECT_EQ(temporariesIn(d.root() + "/.git").join(u'\n').toStdString(), "") << said;
}

// The user's ssh settings run a program of theirs at every look at an ssh
// address (Match exec), here a slow one the first time, for a second place
// the notes folder's remote pushes to, on another computer. The look at
// where note C's sync goes is still going when note D is written: note D is
// committed before it ends, and the run of note D syncs with what that one
// look found.
TEST_F(CutShortSyncTest, TheNextNoteCommitsWhileTheSyncBeforeItStillLooksWhereItGoes) {
  DivergedVault d = divergedVault();
  // The look is confined: the user's Match exec may read the files their
  // ssh command names and write nothing, so it waits on a fifo named there
  // (as a key, which `ssh -G` never opens) for a line the test writes. A
  // reader on the fifo is the look going on; a second look would wait on it
  // with no writer until the look's deadline, and say so.
  const QString scratch = makeTempFolder(QStringLiteral("look"));
  const QString fifo = scratch + "/look";
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // Once the test let the first look go, ssh's settings read at once. They
  // lie where ssh's own do, which git's ssh may read in the sync too.
  const QString went = scratch + "/went";
  const UserGitConfig user(("[core]\n\tsshCommand = ssh -F ~/.ssh/look_config -i " + fifo + "\n").toUtf8());
  ASSERT_TRUE(QDir().mkpath(QDir::homePath() + "/.ssh"));
  ASSERT_TRUE(writeFile(QDir::homePath() + "/.ssh/look_config", ("Match exec \"test -e " + went + " || read line < " + fifo +
                                                  "\"\n\tHostName 192.0.2.1\n\tConnectTimeout 1\n")
                                                     .toUtf8()));
  git(d.root(), {"remote", "set-url", "--add", "--push", "origin", d.origin});
  git(d.root(), {"remote", "set-url", "--add", "--push", "origin", "ssh://backup.example.invalid/notes.git"});
  LogCapture log;
  d.folder->write("meetings/c.md", QByteArray("C\n"));
  VaultGit::commit({"meetings/c.md"}, "Note C", d.root());
  int look = -1;
  const auto lookStarted = [&] {
    look = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return look >= 0;
  };
  ASSERT_TRUE(eventually(lookStarted)) << log.lines().join(u'\n').toStdString();
  d.folder->write("meetings/d.md", QByteArray("D\n"));
  VaultGit::commit({"meetings/d.md"}, "Note D", d.root());
  const bool noteDCommitted = eventually([&] { return subjects(d.root()).value(0) == u"Note D"; });
  pollfd reader{look, POLLOUT, 0};
  const bool lookStillGoing = ::poll(&reader, 1, 0) == 1 && !(reader.revents & POLLERR);
  if (lookStillGoing) {
    EXPECT_TRUE(writeFile(went, QByteArray()));
    EXPECT_EQ(::write(look, "go\n", 3), 3);
  }
  ::close(look);
  ASSERT_TRUE(noteDCommitted) << log.lines().join(u'\n').toStdString();
  VaultGit::queue().drain();
  const std::string said = log.lines().join(u'\n').toStdString();
  EXPECT_TRUE(lookStillGoing) << "note D waited for the look\n" << said;
  EXPECT_TRUE(log.contains(QStringLiteral("the sync gave way to a newer note while it looked where it goes"))) << said;
  EXPECT_EQ(subjects(d.origin).mid(0, 2), (QStringList{"Note D", "Note C"})) << said;
  EXPECT_FALSE(log.contains(QStringLiteral("ssh could not say where it connects")))
      << "the backup remote was looked at more than once\n" << said;
}

// A slow link that keeps moving is never cut for the time it takes (here
// longer than a fetch was once allowed in all), only by what it brings: the
// far side's endless pack goes on until the fetch's bound in bytes.
TEST_F(CutShortSyncTest, ASlowFetchThatKeepsMovingIsBoundedByItsBytesNotItsTime) {
  constexpr qint64 kBound = 8 << 20;
  DivergedVault d = divergedVault();
  const LoopbackGitDaemon daemon(LoopbackGitDaemon::Mode::slowPack);
  ASSERT_TRUE(daemon.listening());
  git(d.root(), {"config", "remote.origin.url", daemon.address()});
  VaultGit::setFetchByteLimit(kBound);
  d.folder->write("meetings/c.md", QByteArray("C\n"));
  LogCapture log;
  commitAndWait({"meetings/c.md"}, "Note C", d.root());
  const std::string said = log.lines().join(u'\n').toStdString();
  EXPECT_EQ(subjects(d.root()).value(0), QStringLiteral("Note C")) << said;
  EXPECT_GT(daemon.packBytesSent(), kBound) << said;
  EXPECT_TRUE(log.contains(QStringLiteral("the notes folder's remote origin sent more than 8 MiB in one fetch"))) << said;
  EXPECT_FALSE(log.contains(QStringLiteral("git timeout"))) << said;
  EXPECT_EQ(temporariesIn(d.root() + "/.git").join(u'\n').toStdString(), "") << said;
}

// A far side that stops moving is stopped once nothing moved for the
// sync's bound, and what it left goes.
TEST_F(CutShortSyncTest, AFetchThatStopsMovingIsStoppedAndTheNoteStaysCommitted) {
  DivergedVault d = divergedVault();
  const LoopbackGitDaemon daemon(LoopbackGitDaemon::Mode::stall);
  ASSERT_TRUE(daemon.listening());
  git(d.root(), {"config", "remote.origin.url", daemon.address()});
  const std::chrono::milliseconds usual = stallBound();
  setStallBound(std::chrono::seconds(1));
  d.folder->write("meetings/c.md", QByteArray("C\n"));
  LogCapture log;
  commitAndWait({"meetings/c.md"}, "Note C", d.root());
  setStallBound(usual);
  const std::string said = log.lines().join(u'\n').toStdString();
  EXPECT_EQ(subjects(d.root()).value(0), QStringLiteral("Note C")) << said;
  EXPECT_TRUE(log.contains(QStringLiteral("the notes folder's remote origin sent and took nothing for 1 s"))) << said;
  EXPECT_EQ(temporariesIn(d.root() + "/.git").join(u'\n').toStdString(), "") << said;
}

// A sync looks only at the remote it pulls from and pushes to: the other
// 1,500 remotes of the folder, an address each, are never looked at, nor
// asked for (the last leads to a folder of this computer, which a look
// would ask the user to allow), and the note reaches the one it uses.
TEST_F(CutShortSyncTest, ASyncLooksOnlyAtTheRemoteItUsesHoweverManyTheFolderNames) {
  DivergedVault d = divergedVault();
  QByteArray others;
  for (int remote = 0; remote < 1500; ++remote) {
    const QByteArray name = "copy-" + QByteArray::number(remote);
    others += "[remote \"" + name + "\"]\n\turl = ssh://" + name + ".example.invalid/notes.git\n";
  }
  const QString here = makeTempFolder(QStringLiteral("copy-here")) + "/notes.git";
  git(QFileInfo(here).path(), {"init", "-q", "--bare", here});
  others += "[remote \"copy-here\"]\n\turl = " + here.toUtf8() + "\n";
  ASSERT_TRUE(appendFile(d.root() + "/.git/config", others));
  d.folder->write("meetings/c.md", QByteArray("C\n"));
  LogCapture log;
  commitAndWait({"meetings/c.md"}, "Note C", d.root());
  const std::string said = log.lines().join(u'\n').toStdString();
  EXPECT_EQ(subjects(d.origin).value(0), QStringLiteral("Note C")) << said;
  EXPECT_FALSE(log.contains(QStringLiteral("copy-"))) << said;
}

// A remote with more addresses than a user's remote has is refused with a
// sentence at once, looking at none of them, and the note is committed.
TEST_F(CutShortSyncTest, ARemoteWithManyAddressesIsRefusedUnlookedAndTheNoteIsCommitted) {
  DivergedVault d = divergedVault();
  const QString config = d.root() + "/.git/config";
  QByteArray many = "[remote \"many\"]\n";
  for (int address = 0; address < 1500; ++address) many += "\turl = /srv/notes/copy-" + QByteArray::number(address) + ".git\n";
  ASSERT_TRUE(appendFile(config, many));
  // The remote the sync uses.
  git(d.root(), {"config", "branch." + d.branch() + ".remote", "many"});
  d.folder->write("meetings/c.md", QByteArray("C\n"));
  LogCapture log;
  commitAndWait({"meetings/c.md"}, "Note C", d.root());
  const std::string said = log.lines().join(u'\n').toStdString();
  EXPECT_EQ(subjects(d.root()).value(0), QStringLiteral("Note C")) << said;
  EXPECT_TRUE(log.contains(QStringLiteral("remote many (/srv/notes/copy-0.git and 1499 more) leads (it names 1500 "
                                          "addresses, more than the 16 a notes folder's remote has")))
      << said;
  EXPECT_EQ(subjects(d.origin).value(0), QStringLiteral("From the other machine")) << said;
}

// What a cut-short fetch leaves is removed without signalling anyone: a
// git the user started in the same repository meanwhile, holding a
// temporary of its own, goes on, and keeps its temporary.
TEST_F(CutShortSyncTest, AGitOfTheUsersOwnInTheSameRepositoryIsNeverSignalledNorItsTemporaryRemoved) {
  DivergedVault d = divergedVault();
  auto daemon = std::make_unique<LoopbackGitDaemon>(LoopbackGitDaemon::Mode::stall);
  ASSERT_TRUE(daemon->listening());
  git(d.root(), {"config", "remote.origin.url", daemon->address()});
  d.folder->write("meetings/c.md", QByteArray("C\n"));
  VaultGit::commit({"meetings/c.md"}, "Note C", d.root());
  ASSERT_TRUE(eventually([&] { return daemon->connections() >= 1; }));
  // The user's own git, receiving a pack into the same repository.
  QProcess users;
  users.setWorkingDirectory(d.root());
  users.start(QStringLiteral("/usr/bin/git"), {"index-pack", "--stdin"});
  ASSERT_TRUE(users.waitForStarted());
  const QString gitDir = d.root() + "/.git";
  ASSERT_TRUE(eventually([&] { return !temporariesIn(gitDir).filter(QStringLiteral("tmp_pack_")).isEmpty(); }));
  const QStringList usersTemporaries = temporariesIn(gitDir).filter(QStringLiteral("tmp_pack_"));
  // A newer note: the stalled fetch gives way, and its own leftovers go.
  LogCapture log;
  d.folder->write("meetings/d.md", QByteArray("D\n"));
  VaultGit::commit({"meetings/d.md"}, "Note D", d.root());
  ASSERT_TRUE(eventually([&] { return subjects(d.root()).value(0) == u"Note D"; })) << log.lines().join(u'\n').toStdString();
  daemon.reset();
  VaultGit::queue().drain();
  const std::string said = log.lines().join(u'\n').toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("the sync gave way to a newer note"))) << said;
  EXPECT_EQ(users.state(), QProcess::Running) << "the user's own git was ended";
  for (const QString& temporary : usersTemporaries) EXPECT_TRUE(temporariesIn(gitDir).contains(temporary)) << said;
  users.closeWriteChannel();
  users.waitForFinished(30000);
  EXPECT_EQ(users.exitStatus(), QProcess::NormalExit);
}

}  // namespace
}  // namespace brevio
