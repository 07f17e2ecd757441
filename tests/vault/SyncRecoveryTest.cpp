// A sync cut short at any step (git killed during the commit, the fetch,
// the rebase or the push, or the app with it) loses no note: the next run
// finds every note that was on disk still on disk and takes it into the
// history.

#include "GitFixtures.h"
#include "LoopbackGitDaemon.h"
#include "VaultFixture.h"

#include "platform/core/Log.h"
#include "support/TestSupport.h"
#include "vault/KeptFiles.h"
#include "vault/SyncRecovery.h"
#include "vault/VaultGit.h"
#include "vault/VaultStore.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <future>
#include <map>
#include <mutex>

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

void expectNoRecoveryLeftOver(const DivergedVault& d) {
  EXPECT_FALSE(VaultGit::rebaseInProgress(d.root() + "/.git"));
  EXPECT_FALSE(QFile::exists(d.root() + "/.git/brevio-pull-interrupted"));
  for (const QString& kept : {QStringLiteral("brevio-kept-files"), QStringLiteral("brevio-kept-during-foreign-rebase")})
    EXPECT_FALSE(QFileInfo(d.root() + "/.git/" + kept).exists() || QFileInfo(d.root() + "/.git/" + kept).isSymLink());
}

void expectNoSyncLeftOver(const DivergedVault& d) {
  expectNoRecoveryLeftOver(d);
  EXPECT_EQ(git(d.root(), {"stash", "list"}), QString());
}

// The app's own rebase as a kill between two of its steps leaves it: of
// the local notes c1 and c2 the first replayed, the second not yet, and a
// change of the committed note a put aside (autostash). Meanwhile c1 is
// edited and d written.
void leaveTheAppsRebaseInterrupted(const DivergedVault& d) {
  for (const QString& note : {QStringLiteral("c1"), QStringLiteral("c2")}) {
    d.folder->write("meetings/" + note + ".md", (note.toUpper() + "\n").toUtf8());
    git(d.root(), {"add", "meetings/" + note + ".md"});
    git(d.root(), kTestIdentity + QStringList{"commit", "-qm", note});
  }
  d.folder->write("meetings/a.md", QByteArray("A edited\n"));
  git(d.root(), {"fetch", "-q"});
  writeFile(d.root() + "/.git/brevio-pull-interrupted", {});
  git(d.root(), kTestIdentity + QStringList{"-c", "rebase.autostash=true", "-c", "sequence.editor=sed -i 1abreak",
                                            "rebase", "-i", "-q", "origin/" + d.branch()});
  d.folder->write("meetings/c1.md", QByteArray("C1 edited\n"));
  d.folder->write("meetings/d.md", QByteArray("D\n"));
}

// The copies kept beside notes in `folder`, by the note they belong to.
std::map<QString, QStringList> keptBeside(const QString& folder) {
  static const QRegularExpression kBeside(QStringLiteral(R"(^(.*) \(kept copy [0-9T:Z-]+( \d+)?\)\.md$)"));
  std::map<QString, QStringList> copies;
  for (const QString& name : QDir(folder).entryList(QDir::Files)) {
    const auto match = kBeside.match(name);
    if (match.hasMatch()) copies[match.captured(1) + ".md"].append(read(folder + "/" + name));
  }
  return copies;
}

TEST_F(SyncRecoveryTest, ARebaseKilledBetweenItsStepsIsUndoneAndEveryNoteWrittenSinceIsKept) {
  DivergedVault d = divergedVault();
  const QString branch = d.branch();
  leaveTheAppsRebaseInterrupted(d);
  ASSERT_TRUE(VaultGit::rebaseInProgress(d.root() + "/.git"));
  ASSERT_FALSE(QFile::exists(d.folder->path("meetings/c2.md")));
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
  EXPECT_TRUE(keptBeside(d.folder->path("meetings")).empty());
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

// A far side that takes git's request and never answers it; the git that
// asked is killed with SIGKILL as its request arrives, so it dies waiting on
// the far side.
class FarSideThatKillsTheAsker {
 public:
  FarSideThatKillsTheAsker()
      : m_daemon(LoopbackGitDaemon::Mode::stall, [this](const QByteArray& request, pid_t asker) {
          if (asker <= 0 || !descendsFrom(asker, ::getpid()) || ::kill(asker, SIGKILL) != 0) return;
          const std::lock_guard lock(m_mutex);
          m_killedAsking << QString::fromLatin1(request).section(u' ', 0, 0);
        }) {}
  bool listening() const { return m_daemon.listening(); }
  QString address() const { return m_daemon.address(); }
  // The services ("git-upload-pack", "git-receive-pack") of the requests
  // whose git was killed, in turn.
  std::string killedAsking() const {
    const std::lock_guard lock(m_mutex);
    return m_killedAsking.join(u',').toStdString();
  }

 private:
  mutable std::mutex m_mutex;
  QStringList m_killedAsking;
  LoopbackGitDaemon m_daemon;  // last: its thread calls back into the above
};

TEST_F(SyncRecoveryTest, AFetchOrPushKilledOnAFarSideThatStallsLosesNothingAndTheNextRunSyncs) {
  struct Row {
    QString setting;  // the far side stalls for the fetch (url) or the push (pushurl)
    std::string killedAsking;
  };
  for (const Row& row : {Row{"url", "git-upload-pack"}, Row{"pushurl", "git-receive-pack"}}) {
    const QString& step = row.setting;
    DivergedVault d = divergedVault();
    const FarSideThatKillsTheAsker farSide;
    ASSERT_TRUE(farSide.listening());
    // The other way goes to the origin folder.
    git(d.root(), {"config", "remote.origin.url", step == u"url" ? farSide.address() : d.origin});
    git(d.root(), {"config", "remote.origin.pushurl", step == u"url" ? d.origin : farSide.address()});
    d.folder->write("meetings/c.md", QByteArray("C\n"));
    LogCapture log;
    commitAndWait({"meetings/c.md"}, "Note C", d.root());
    // Asked by the service's name, as a git daemon takes it.
    EXPECT_EQ(farSide.killedAsking(), row.killedAsking) << step.toStdString() << "\n"
                                                        << log.lines().join(u'\n').toStdString();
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

// Run only as a child of the test below: the recovery of the vault named in
// the environment, killed at the step named there.
constexpr char kVaultVariable[] = "BREVIO_TEST_RECOVERY_VAULT";
constexpr char kStepVariable[] = "BREVIO_TEST_RECOVERY_STEP";

const std::map<QString, RecoveryStep> kSteps = {{"keptAside", RecoveryStep::keptAside},
                                                {"midAbort", RecoveryStep::aborting},
                                                {"aborted", RecoveryStep::aborted},
                                                {"wroteBackOne", RecoveryStep::wroteBackOne}};

TEST(SyncRecoveryChild, DISABLED_RecoversAndIsKilledAtAStep) {
  const QString vault = qEnvironmentVariable(kVaultVariable);
  const QString step = qEnvironmentVariable(kStepVariable);
  ASSERT_TRUE(kSteps.contains(step));
  VaultGit::setGitProcessProbeForTesting([] { return false; });
  setRecoveryStepHookForTesting([vault, step](RecoveryStep reached) {
    if (reached != kSteps.at(step)) return;
    // Killed during git's abort: its files are reset, its state not yet
    // removed, as git's abort does it in that order.
    if (step == u"midAbort") {
      git(vault, {"reset", "--hard", "-q", read(vault + "/.git/rebase-merge/orig-head").trimmed()});
    }
    ::raise(SIGKILL);
  });
  VaultGit::recoverAtLaunch(vault);
  VaultGit::queue().drain();
  ADD_FAILURE() << "the recovery never reached " << step.toStdString();
}

bool killedInChild(const QString& vault, const QString& step) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kVaultVariable), vault);
  environment.insert(QString::fromLatin1(kStepVariable), step);
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_also_run_disabled_tests"),
               QStringLiteral("--gtest_filter=SyncRecoveryChild.DISABLED_RecoversAndIsKilledAtAStep")});
  return child.waitForFinished(120000) && child.exitStatus() == QProcess::CrashExit;
}

TEST_F(SyncRecoveryTest, TheAppKilledAtAnyStepOfItsOwnRecoveryKeepsEveryEditMadeBeforeTheRelaunch) {
  for (const auto& [step, reached] : kSteps) {
    (void)reached;
    for (const bool editedAfterTheKill : {false, true}) {
      const std::string row = step.toStdString() + (editedAfterTheKill ? ", edited after the kill" : "");
      DivergedVault d = divergedVault();
      leaveTheAppsRebaseInterrupted(d);
      ASSERT_TRUE(killedInChild(d.root(), step)) << row;
      ASSERT_TRUE(QFileInfo::exists(d.root() + "/.git/brevio-kept-files")) << row;
      // Before the relaunch the user edits the note kept aside and the one
      // written during the rebase, wherever the kill left them.
      QString c1 = QStringLiteral("C1 edited\n");
      QString dNote = QStringLiteral("D\n");
      if (editedAfterTheKill) {
        c1 = QStringLiteral("C1 edited after the kill\n");
        dNote = QStringLiteral("D edited after the kill\n");
        d.folder->write("meetings/c1.md", c1);
        d.folder->write("meetings/d.md", dNote);
      }

      const QString log = relaunchAndCommit(d, {});
      expectNoRecoveryLeftOver(d);
      const QList<std::pair<QString, QString>> notes = {{"meetings/a.md", "A edited\n"}, {"meetings/b.md", "B\n"},
                                                        {"meetings/c1.md", c1},          {"meetings/c2.md", "C2\n"},
                                                        {"meetings/d.md", dNote}};
      for (const auto& [path, text] : notes) {
        EXPECT_EQ(read(d.folder->path(path)), text) << row << " " << path.toStdString() << log.toStdString();
        EXPECT_EQ(committed(d.root(), path) + "\n", text) << row << " " << path.toStdString() << log.toStdString();
      }
      // The stale copy of an edited note beside it at most, and only there.
      const std::map<QString, QStringList> beside = keptBeside(d.folder->path("meetings"));
      for (const auto& [note, copies] : beside) {
        EXPECT_TRUE(editedAfterTheKill) << row << " " << note.toStdString();
        EXPECT_EQ(copies.size(), 1) << row << " " << note.toStdString();
        const QString stale = note == u"c1.md" ? QStringLiteral("C1 edited\n") : QStringLiteral("D\n");
        EXPECT_EQ(copies.value(0), stale) << row << " " << note.toStdString();
      }
    }
  }
}

// A kept-files folder someone else laid out, and what must come of it.
struct HostileKeptFolder {
  QString name;
  std::function<void(const QString& vault, const QString& outside)> layOut;
  QString logged;  // what the log names
};

void makeKeptFolder(const QString& vault, const QStringList& paths) {
  writeFile(vault + "/.git/brevio-kept-files/paths", paths.join(QChar(u'\0')).toUtf8());
}

TEST_F(SyncRecoveryTest, AKeptFilesFolderSomeoneElseLaidOutIsNeverFollowedAndTheQueueStillCommits) {
  const QList<HostileKeptFolder> rows = {
      {"a link to a folder outside",
       [](const QString& vault, const QString& outside) {
         QFile::link(outside, vault + "/.git/brevio-kept-files");
       },
       "brevio-kept-files is a link"},
      {"a link to the vault's parent",
       [](const QString& vault, const QString&) { QFile::link("../..", vault + "/.git/brevio-kept-files"); },
       "brevio-kept-files is a link"},
      {"a FIFO in the folder's place",
       [](const QString& vault, const QString&) {
         ::mkfifo(QFile::encodeName(vault + "/.git/brevio-kept-files").constData(), 0600);
       },
       "brevio-kept-files is not a folder"},
      {"copies that are links to a secret and to the environment",
       [](const QString& vault, const QString& outside) {
         makeKeptFolder(vault, {"meetings/x.md", "meetings/y.md"});
         QFile::link(outside + "/id_ed25519", vault + "/.git/brevio-kept-files/0");
         QFile::link("/proc/self/environ", vault + "/.git/brevio-kept-files/1");
       },
       "“.git/brevio-kept-files/1”"},
      {"a copy that is a FIFO",
       [](const QString& vault, const QString&) {
         makeKeptFolder(vault, {"meetings/x.md"});
         ::mkfifo(QFile::encodeName(vault + "/.git/brevio-kept-files/0").constData(), 0600);
       },
       "“.git/brevio-kept-files/0”"},
      {"paths that leave the vault or enter .git",
       [](const QString& vault, const QString&) {
         makeKeptFolder(vault, {"../outside/z.md", ".git/hooks/pre-commit"});
         writeFile(vault + "/.git/brevio-kept-files/0", "Z\n");
         writeFile(vault + "/.git/brevio-kept-files/1", "#!/bin/sh\ntouch /tmp/hooked\n");
       },
       "“.git/hooks/pre-commit”"},
  };
  for (const HostileKeptFolder& row : rows) {
    DivergedVault d = divergedVault();
    const QString parent = QFileInfo(d.root()).path();
    const QString outside = makeTempFolder(QStringLiteral("outside"));
    writeFile(outside + "/id_ed25519", "PRIVATE KEY\n");
    writeFile(parent + "/beside-the-vault.txt", "kept\n");
    row.layOut(d.root(), outside);
    d.folder->write("meetings/c.md", QByteArray("C\n"));

    const QString log = relaunchAndCommit(d, {"meetings/c.md"});
    const std::string name = row.name.toStdString();
    EXPECT_TRUE(log.contains(row.logged)) << name << log.toStdString();
    EXPECT_EQ(committed(d.root(), "meetings/c.md"), "C") << name << log.toStdString();
    EXPECT_EQ(committed(d.root(), "meetings/a.md"), "A") << name;
    EXPECT_EQ(read(d.folder->path("meetings/a.md")), "A\n") << name;
    EXPECT_EQ(read(outside + "/id_ed25519"), "PRIVATE KEY\n") << name;
    EXPECT_EQ(read(parent + "/beside-the-vault.txt"), "kept\n") << name;
    EXPECT_EQ(read(d.root() + "/.git/HEAD").left(4), "ref:") << name;
    for (const QString& never : {QStringLiteral("meetings/x.md"), QStringLiteral("meetings/y.md"),
                                 QStringLiteral(".git/hooks/pre-commit")})
      EXPECT_FALSE(QFileInfo::exists(d.folder->path(never))) << name << " " << never.toStdString();
    EXPECT_FALSE(QFileInfo::exists(parent + "/outside")) << name;
    EXPECT_FALSE(QFileInfo::exists(d.root() + "/.git/brevio-kept-files")) << name;
  }
}

TEST_F(SyncRecoveryTest, ChangesTheInterruptedRebasePutAsideThatNameAFilterAreNotAppliedAndNoNoteLeavesTheDisk) {
  DivergedVault d = divergedVault();
  d.folder->write(".gitattributes", QByteArray("*.md text\n"));
  git(d.root(), {"add", ".gitattributes"});
  git(d.root(), kTestIdentity + QStringList{"commit", "-qm", "Attributes"});
  // The change put aside by the app's own rebase names the filter.
  d.folder->write(".gitattributes", QByteArray("*.md filter=lfs -text\n"));
  git(d.root(), {"fetch", "-q"});
  writeFile(d.root() + "/.git/brevio-pull-interrupted", {});
  git(d.root(), kTestIdentity + QStringList{"-c", "rebase.autostash=true", "-c", "sequence.editor=sed -i 1ibreak",
                                            "rebase", "-i", "-q", "origin/" + d.branch()});
  ASSERT_TRUE(VaultGit::rebaseInProgress(d.root() + "/.git"));
  ASSERT_TRUE(QFileInfo::exists(d.root() + "/.git/rebase-merge/autostash"));
  // The user's own filter, which git would start on every note it checks out.
  const QString ran = makeTempFolder(QStringLiteral("lfs")) + "/ran";
  const UserGitConfig user(("[filter \"lfs\"]\n\tclean = " + touching(ran) + "\n\tsmudge = " + touching(ran) +
                            "\n\trequired = true\n")
                               .toUtf8());

  const QString log = relaunchAndCommit(d, {});
  expectNoRecoveryLeftOver(d);
  EXPECT_TRUE(log.contains("are not applied back, as their git attributes (.gitattributes, line 1) name a driver"))
      << log.toStdString();
  EXPECT_FALSE(QFileInfo::exists(ran)) << "the user's filter ran";
  EXPECT_EQ(read(d.folder->path(".gitattributes")), "*.md text\n");
  EXPECT_EQ(read(d.folder->path("meetings/a.md")), "A\n");
  EXPECT_EQ(git(d.root(), {"stash", "list"}).count(u'\n'), 0);
  EXPECT_EQ(git(d.root(), {"stash", "list", "--format=%gs"}), "Changes an interrupted sync had put aside");
  EXPECT_EQ(git(d.root(), {"show", "stash@{0}:.gitattributes"}), "*.md filter=lfs -text");
}

// A rebase of the user's own stopped on a conflict in c; the local note n
// is replayed before it.
void stopTheUsersRebaseOnAConflict(const DivergedVault& d) {
  for (const auto& [note, text] : {std::pair{"meetings/n.md", "N\n"}, std::pair{"meetings/c.md", "Mine\n"}}) {
    d.folder->write(note, QByteArray(text));
    git(d.root(), {"add", note});
    git(d.root(), kTestIdentity + QStringList{"commit", "-qm", note});
  }
  EXPECT_TRUE(commitAndPush(cloneOf(d.origin), "meetings/c.md", "Theirs\n"));
  git(d.root(), {"fetch", "-q"});
  git(d.root(), kTestIdentity + QStringList{"rebase", "-q", "origin/" + d.branch()});
}

TEST_F(SyncRecoveryTest, ARebaseTheUserUndoesLosesNoTagNorEditTheAppWroteMeanwhile) {
  DivergedVault d = divergedVault();
  stopTheUsersRebaseOnAConflict(d);
  ASSERT_TRUE(VaultGit::rebaseInProgress(d.root() + "/.git"));
  const QString tagged = QStringLiteral("---\ntags: [meeting, launch]\n---\nA\n");
  const QString edited = QStringLiteral("N with a new line the user typed\n");
  LogCapture during;
  d.folder->write("meetings/a.md", tagged);
  commitAndWait({"meetings/a.md"}, "Tag meeting note", d.root());
  // The body typed in two saves: the first is the app's own, superseded.
  d.folder->write("meetings/n.md", QByteArray("N with a new\n"));
  commitAndWait({"meetings/n.md"}, "Edit meeting note", d.root());
  d.folder->write("meetings/n.md", edited);
  commitAndWait({"meetings/n.md"}, "Edit meeting note", d.root());
  EXPECT_TRUE(during.contains("keeps its own edits either way")) << during.lines().join(u'\n').toStdString();

  git(d.root(), {"rebase", "--abort"});
  ASSERT_EQ(read(d.folder->path("meetings/a.md")), "A\n");

  const QString log = relaunchAndCommit(d, {});
  expectNoRecoveryLeftOver(d);
  EXPECT_EQ(read(d.folder->path("meetings/a.md")), tagged) << log.toStdString();
  EXPECT_EQ(read(d.folder->path("meetings/n.md")), edited) << log.toStdString();
  EXPECT_EQ(committed(d.root(), "meetings/a.md") + "\n", tagged) << log.toStdString();
  EXPECT_EQ(committed(d.root(), "meetings/n.md") + "\n", edited) << log.toStdString();
  EXPECT_TRUE(keptBeside(d.folder->path("meetings")).empty());
}

// The edit is kept as it is written, not when its run starts: a run ahead
// of it holds the queue while the user undoes their rebase.
TEST_F(SyncRecoveryTest, AnEditWrittenDuringTheUsersRebaseIsKeptAlsoWhenTheRebaseIsUndoneBeforeItsRunStarts) {
  DivergedVault d = divergedVault();
  stopTheUsersRebaseOnAConflict(d);
  ASSERT_TRUE(VaultGit::rebaseInProgress(d.root() + "/.git"));
  std::promise<void> holding;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  VaultGit::queue().post([&holding, released] {
    holding.set_value();
    released.wait();
  });
  holding.get_future().wait();

  const QString edited = QStringLiteral("A edited while another run held the queue\n");
  LogCapture log;
  d.folder->write("meetings/a.md", edited);
  VaultGit::commit({"meetings/a.md"}, "Edit meeting note", d.root());
  git(d.root(), {"rebase", "--abort"});
  ASSERT_EQ(read(d.folder->path("meetings/a.md")), "A\n");
  release.set_value();
  VaultGit::queue().drain();

  const std::string said = log.lines().join(u'\n').toStdString();
  EXPECT_EQ(read(d.folder->path("meetings/a.md")), edited) << said;
  EXPECT_EQ(committed(d.root(), "meetings/a.md") + "\n", edited) << said;
  expectNoRecoveryLeftOver(d);
}

// What the app writes while the user's rebase stands stays out of the
// working tree their git sees: "git add -A" and "git rebase --continue" take
// in only their own resolution, the app's readers see what it wrote, and the
// next run after the rebase writes it back and commits it.
TEST_F(SyncRecoveryTest, TheAppsWritesDuringTheUsersRebaseStayOutOfTheirCommitAndLandAfterTheirContinue) {
  DivergedVault d = divergedVault();
  stopTheUsersRebaseOnAConflict(d);
  ASSERT_TRUE(VaultGit::rebaseInProgress(d.root() + "/.git"));
  const QString status = git(d.root(), {"status", "--porcelain", "--untracked-files=all"});
  const QString tagged = QStringLiteral("---\ntags: [meeting, launch]\n---\nN\n");
  ASSERT_TRUE(VaultStore::write(tagged, d.folder->path("meetings/n.md"), d.root()));
  commitAndWait({"meetings/n.md"}, "Tag meeting note", d.root());
  ASSERT_TRUE(VaultStore::write(QStringLiteral("New\n"), d.folder->path("meetings/new.md"), d.root()));
  commitAndWait({"meetings/new.md"}, "Capture from iPhone", d.root());

  EXPECT_EQ(git(d.root(), {"status", "--porcelain", "--untracked-files=all"}), status);
  EXPECT_EQ(read(d.folder->path("meetings/n.md")), "N\n");
  const RootedFolder vault(d.root());
  EXPECT_EQ(VaultStore::readText(vault, QStringLiteral("meetings/n.md")), tagged);
  EXPECT_EQ(VaultStore::readText(vault, QStringLiteral("meetings/new.md")), QStringLiteral("New\n"));

  d.folder->write("meetings/c.md", QByteArray("Mine and theirs\n"));
  git(d.root(), {"add", "-A"});
  EXPECT_EQ(git(d.root(), {"diff", "--cached", "--name-only"}).trimmed(), "meetings/c.md");
  bool continued = false;
  git(d.root(), kTestIdentity + QStringList{"-c", "core.editor=true", "rebase", "--continue"}, &continued);
  ASSERT_TRUE(continued);
  EXPECT_EQ(git(d.root(), {"show", "--name-only", "--format=", "HEAD"}).trimmed(), "meetings/c.md");

  const QString log = relaunchAndCommit(d, {});
  expectNoRecoveryLeftOver(d);
  EXPECT_EQ(read(d.folder->path("meetings/n.md")), tagged) << log.toStdString();
  EXPECT_EQ(committed(d.root(), "meetings/n.md") + "\n", tagged) << log.toStdString();
  EXPECT_EQ(committed(d.root(), "meetings/new.md") + "\n", "New\n") << log.toStdString();
  EXPECT_EQ(committed(d.root(), "meetings/c.md") + "\n", "Mine and theirs\n");
  EXPECT_TRUE(keptBeside(d.folder->path("meetings")).empty());
}

TEST(KeptFilesNames, ACopyBesideANoteIsANoteOfItsOwnInTheSameFolder) {
  const QList<std::tuple<QString, int, QString>> rows = {
      {"meetings/2026/03/standup.md", 1, "meetings/2026/03/standup (kept copy 2026-12-28T081500Z).md"},
      {"meetings/2026/03/standup.md", 2, "meetings/2026/03/standup (kept copy 2026-12-28T081500Z 2).md"},
      {"AGENTS.md", 1, "AGENTS (kept copy 2026-12-28T081500Z).md"},
      {"attachments/a/photo.v2.png", 1, "attachments/a/photo.v2 (kept copy 2026-12-28T081500Z).png"},
      {"attachments/.hidden", 1, "attachments/.hidden (kept copy 2026-12-28T081500Z)"},
  };
  for (const auto& [path, attempt, expected] : rows)
    EXPECT_EQ(KeptFiles::besideName(path, "2026-12-28T081500Z", attempt), expected) << path.toStdString();
}

}  // namespace
}  // namespace brevio
