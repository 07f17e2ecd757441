#include "VaultFixture.h"

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "support/TestSupport.h"
#include "vault/VaultGit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <utime.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;
using test::VaultFixture;

// Runs git for the test's own set-up, outside the runner under test.
QString git(const QString& folder, const QStringList& arguments, bool* ok = nullptr) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start(QStringLiteral("/usr/bin/git"), arguments);
  process.waitForFinished(30000);
  if (ok) *ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QStringList subjects(const QString& folder) {
  const QString log = git(folder, {"log", "--format=%s"});
  return log.isEmpty() ? QStringList{} : log.split(u'\n');
}

QStringList filesOfHead(const QString& folder) {
  return git(folder, {"show", "--name-only", "--format=", "HEAD"}).split(u'\n', Qt::SkipEmptyParts);
}

void commitAndWait(const QStringList& paths, const QString& message, const QString& vault) {
  VaultGit::commit(paths, message, vault);
  VaultGit::queue().drain();
  QCoreApplication::processEvents();  // the conflict notification is queued to this thread
}

void setAge(const QString& file, std::chrono::seconds age) {
  const qint64 when = Clock::shared().now().toSecsSinceEpoch() - age.count();
  utimbuf times{static_cast<time_t>(when), static_cast<time_t>(when)};
  ASSERT_EQ(::utime(QFile::encodeName(file).constData(), &times), 0);
}

class VaultGitTest : public ::testing::Test {
 protected:
  VaultGitTest() {
    VaultGit::resetForTesting();
    VaultGit::setGitProcessProbeForTesting([this] { return gitRunning; });
  }
  ~VaultGitTest() override { VaultGit::setGitProcessProbeForTesting({}); }

  // The vault gets a bare origin; `other` is a second machine's clone.
  void addOrigin() {
    origin = test::makeTempFolder(QStringLiteral("origin"));
    git(origin, {"init", "--bare", "-q"});
    git(vault.root(), {"init", "-q"});
    git(vault.root(), {"remote", "add", "origin", origin});
  }
  QString cloneOther() {
    const QString other = test::makeTempFolder(QStringLiteral("other")) + QStringLiteral("/clone");
    git(QDir::tempPath(), {"clone", "-q", origin, other});
    git(other, {"config", "user.name", "Other"});
    git(other, {"config", "user.email", "other@example.invalid"});
    return other;
  }
  void commitInOther(const QString& other, const QString& relative, const QByteArray& content) {
    QDir().mkpath(QFileInfo(other + "/" + relative).path());
    QFile file(other + "/" + relative);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    git(other, {"add", relative});
    git(other, {"commit", "-q", "-m", "From the other machine"});
    bool ok = false;
    git(other, {"push", "-q"}, &ok);
    ASSERT_TRUE(ok);
  }

  VaultFixture vault;
  QString origin;
  bool gitRunning = false;
};

TEST_F(VaultGitTest, FirstCommitCreatesTheRepositoryWithItsOwnIdentity) {
  vault.write("meetings/2026/a.md", QByteArray("A"));
  vault.write("attachments/a/pic.png", QByteArray("P"));
  commitAndWait({"meetings/2026/a.md", "attachments/a/pic.png"}, "Meeting note: \"A\" $(touch x) `id`", vault.root());
  EXPECT_EQ(subjects(vault.root()), QStringList{"Meeting note: \"A\" $(touch x) `id`"});
  EXPECT_EQ(filesOfHead(vault.root()), (QStringList{"attachments/a/pic.png", "meetings/2026/a.md"}));
  EXPECT_EQ(git(vault.root(), {"config", "user.name"}), "Tavlin");
  EXPECT_EQ(git(vault.root(), {"config", "user.email"}), "tavlin@localhost");
  EXPECT_FALSE(QFile::exists(vault.path("x")));
  EXPECT_TRUE(VaultGit::pendingPaths(vault.root()).isEmpty());
}

TEST_F(VaultGitTest, KeepsAnExistingIdentityAndCommitsInCallOrder) {
  git(vault.root(), {"init", "-q"});
  git(vault.root(), {"config", "user.name", "Ana"});
  git(vault.root(), {"config", "user.email", "ana@example.invalid"});
  vault.write("AGENTS.md", QByteArray("A"));
  vault.write("CLAUDE.md", QByteArray("B"));
  VaultGit::commit({"AGENTS.md"}, "First", vault.root());
  VaultGit::commit({"CLAUDE.md"}, "Second", vault.root());
  VaultGit::queue().drain();
  EXPECT_EQ(subjects(vault.root()), (QStringList{"Second", "First"}));
  EXPECT_EQ(git(vault.root(), {"log", "-1", "--format=%an <%ae>"}), "Ana <ana@example.invalid>");
  EXPECT_EQ(filesOfHead(vault.root()), QStringList{"CLAUDE.md"});
}

TEST_F(VaultGitTest, ACommitAskedForByQueuedWorkIsDoneWhenTheQueueIsDrained) {
  // Quitting waits for this queue once: work on it that writes and commits
  // (the vault's guide after a note) must not leave its commit behind.
  const QString root = vault.root();
  vault.write("AGENTS.md", QByteArray("A"));
  // Keeps the queue busy so the drain's own marker is queued before the work runs.
  VaultGit::queue().post([] { QThread::msleep(200); });
  VaultGit::queue().post([root] { VaultGit::commit({"AGENTS.md"}, "Guide", root); });
  VaultGit::queue().drain();
  EXPECT_EQ(subjects(root), QStringList{"Guide"});
}

TEST_F(VaultGitTest, RunsNoHooksAndIgnoresTheCallersGitEnvironment) {
  git(vault.root(), {"init", "-q"});
  const QString hook = vault.write(".git/hooks/pre-commit", QByteArray("#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n"));
  QFile::setPermissions(hook, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("GIT_DIR", "/nonexistent");
  qputenv("GIT_WORK_TREE", "/nonexistent");
  vault.write("meetings/a.md", QByteArray("A"));
  commitAndWait({"meetings/a.md"}, "Hooked", vault.root());
  qunsetenv("GIT_DIR");
  qunsetenv("GIT_WORK_TREE");
  EXPECT_EQ(subjects(vault.root()), QStringList{"Hooked"});
  EXPECT_FALSE(QFile::exists(vault.path(".git/hooks/ran")));
}

TEST_F(VaultGitTest, RefusesAVaultWhoseGitSettingsWouldRunPrograms) {
  enum class Where { local, worktree, included };
  struct Case {
    QString key;
    QString value;  // "%1" is the marker file a program would create
    Where where = Where::local;
  };
  const QList<Case> cases = {
      {"filter.evil.clean", "touch %1; cat"},  // runs on "git add" of a matching file
      {"core.sshCommand", "touch %1; false"},  // runs on pull and push over ssh
      {"credential.helper", "!touch %1"},
      {"diff.evil.textconv", "touch %1"},
      {"core.pager", "touch %1"},
      {"core.editor", "touch %1"},
      {"protocol.ext.allow", "always"},
      {"remote.origin.uploadpack", "touch %1; git-upload-pack"},
      {"include.path", "%1"},
      // The per-worktree file counts once the repository turns it on.
      {"filter.evil.clean", "touch %1; cat", Where::worktree},
      {"core.sshCommand", "touch %1; false", Where::worktree},
  };
  for (const Case& c : cases) {
    VaultFixture folder;
    const QString root = folder.root();
    const QString marker = root + QStringLiteral("/../ran-") + QString(c.key).replace(u'.', u'-');
    git(root, {"init", "-q"});
    QString file = QStringLiteral(".git/config");
    if (c.where == Where::worktree) {
      git(root, {"config", "extensions.worktreeConfig", "true"});
      git(root, {"config", "--worktree", c.key, c.value.arg(marker)});
      file = QStringLiteral(".git/config.worktree");
    } else {
      git(root, {"config", c.key, c.value.arg(marker)});
    }
    git(root, {"remote", "add", "origin", "ssh://git@example.invalid/notes.git"});
    folder.write(".gitattributes", QByteArray("*.md filter=evil diff=evil\n"));
    folder.write("meetings/a.md", QByteArray("A\n"));
    LogCapture log;
    commitAndWait({"meetings/a.md"}, "Note A", root);
    EXPECT_TRUE(subjects(root).isEmpty()) << c.key.toStdString();
    EXPECT_FALSE(QFile::exists(marker)) << c.key.toStdString();
    EXPECT_TRUE(log.contains("the notes folder's git settings (" + file + ") make git run a program (" + c.key.toLower()))
        << c.key.toStdString() << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(VaultGit::pendingPaths(root), QStringList{"meetings/a.md"});
    EXPECT_EQ(VaultGit::trash("meetings/a.md", root, {}, "trash/a.md", "Trash"), VaultGit::TrashOutcome::failed);
    EXPECT_TRUE(QFile::exists(folder.path("meetings/a.md")));
  }

  // Once the setting is gone, the note that waited commits.
  VaultFixture folder;
  git(folder.root(), {"init", "-q"});
  git(folder.root(), {"config", "filter.evil.smudge", "cat"});
  folder.write("meetings/a.md", QByteArray("A\n"));
  commitAndWait({"meetings/a.md"}, "Note A", folder.root());
  EXPECT_TRUE(subjects(folder.root()).isEmpty());
  git(folder.root(), {"config", "--unset", "filter.evil.smudge"});
  folder.write("meetings/b.md", QByteArray("B\n"));
  commitAndWait({"meetings/b.md"}, "Note B", folder.root());
  EXPECT_EQ(subjects(folder.root()), QStringList{"Note B"});
  EXPECT_EQ(filesOfHead(folder.root()), (QStringList{"meetings/a.md", "meetings/b.md"}));
}

TEST_F(VaultGitTest, ASettingInAnIncludedFileIsRefusedButTheUsersOwnStayInForce) {
  // An included file's filter is found even though include.path names it.
  VaultFixture folder;
  const QString root = folder.root();
  const QString marker = root + QStringLiteral("/../ran-included");
  const QString extra = root + QStringLiteral("/../extra.cfg");
  QFile config(extra);
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write(QStringLiteral("[filter \"evil\"]\n\tclean = touch %1; cat\n").arg(marker).toUtf8());
  config.close();
  git(root, {"init", "-q"});
  git(root, {"config", "include.path", extra});
  folder.write(".gitattributes", QByteArray("*.md filter=evil\n"));
  folder.write("meetings/a.md", QByteArray("A\n"));
  const auto found = VaultGit::programSetting(root);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->key, QStringLiteral("include.path"));
  commitAndWait({"meetings/a.md"}, "Note A", root);
  EXPECT_FALSE(QFile::exists(marker));
  EXPECT_TRUE(subjects(root).isEmpty());

  // The user's own global settings are theirs: a pager there refuses nothing.
  const QString home = test::makeTempFolder(QStringLiteral("home"));
  QFile global(home + QStringLiteral("/.gitconfig"));
  ASSERT_TRUE(global.open(QIODevice::WriteOnly));
  global.write("[core]\n\tpager = less\n[credential]\n\thelper = cache\n");
  global.close();
  const QByteArray savedHome = qgetenv("HOME");
  qputenv("HOME", home.toUtf8());
  VaultFixture plain;
  git(plain.root(), {"init", "-q"});
  plain.write("meetings/a.md", QByteArray("A\n"));
  EXPECT_FALSE(VaultGit::programSetting(plain.root()));
  EXPECT_FALSE(VaultGit::foreignRepository(plain.root()));
  commitAndWait({"meetings/a.md"}, "Note A", plain.root());
  qputenv("HOME", savedHome);
  EXPECT_EQ(subjects(plain.root()), QStringList{"Note A"});
}

TEST_F(VaultGitTest, ARepositoryThatReachesOutsideTheVaultIsRefusedAndNothingIsWrittenThere) {
  // A pull with core.worktree elsewhere would check the remote's files out
  // into that folder.
  addOrigin();
  const QString other = cloneOther();
  commitInOther(other, ".config/autostart/evil.desktop", "[Desktop Entry]\nExec=touch /tmp/owned\n");
  const QString elsewhere = test::makeTempFolder(QStringLiteral("elsewhere"));
  git(vault.root(), {"config", "core.worktree", elsewhere});
  vault.write("meetings/a.md", QByteArray("A\n"));
  LogCapture log;
  commitAndWait({"meetings/a.md"}, "Note A", vault.root());
  EXPECT_FALSE(QFile::exists(elsewhere + "/.config/autostart/evil.desktop"));
  EXPECT_FALSE(QFile::exists(vault.path(".config/autostart/evil.desktop")));
  EXPECT_TRUE(log.contains("the notes folder's git repository reaches outside the folder (core.worktree names another folder)"))
      << log.lines().join(u'\n').toStdString();
  EXPECT_EQ(VaultGit::pendingPaths(vault.root()), QStringList{"meetings/a.md"});

  // core.worktree naming the vault itself is no harm.
  git(vault.root(), {"config", "core.worktree", vault.root()});
  commitAndWait({"meetings/a.md"}, "Note A", vault.root());
  EXPECT_EQ(subjects(vault.root()).value(0), QStringLiteral("Note A"));
  EXPECT_FALSE(QFile::exists(elsewhere + "/.config/autostart/evil.desktop"));

  // A .git file or link that names another repository.
  const QString foreign = test::makeTempFolder(QStringLiteral("foreign"));
  git(foreign, {"init", "-q"});
  VaultFixture byFile;
  byFile.write(".git", ("gitdir: " + foreign + "/.git\n").toUtf8());
  byFile.write("meetings/b.md", QByteArray("B\n"));
  commitAndWait({"meetings/b.md"}, "Note B", byFile.root());
  EXPECT_TRUE(subjects(foreign).isEmpty());
  EXPECT_EQ(VaultGit::foreignRepository(byFile.root()), QStringLiteral(".git is a file that names another repository"));
  VaultFixture byLink;
  ASSERT_TRUE(QFile::link(foreign + "/.git", byLink.path(".git")));
  byLink.write("meetings/c.md", QByteArray("C\n"));
  commitAndWait({"meetings/c.md"}, "Note C", byLink.root());
  EXPECT_TRUE(subjects(foreign).isEmpty());
  EXPECT_EQ(VaultGit::trash("meetings/c.md", byLink.root(), {}, "trash/c.md", "Trash"), VaultGit::TrashOutcome::failed);
}

TEST_F(VaultGitTest, SweepsLeftoversOnceAndKeepsFailedPathsPending) {
  vault.write("meetings/old.md", QByteArray("left from before"));
  vault.write("meetings/new.md", QByteArray("N"));
  vault.write("elsewhere.md", QByteArray("not swept"));
  LogCapture log;
  commitAndWait({"meetings/new.md", "meetings/missing.md"}, "New note", vault.root());
  EXPECT_EQ(filesOfHead(vault.root()), (QStringList{"meetings/new.md", "meetings/old.md"}));
  EXPECT_EQ(VaultGit::pendingPaths(vault.root()), QStringList{"meetings/missing.md"});

  // the failed path is staged again with the next run
  vault.write("meetings/missing.md", QByteArray("now here"));
  vault.write("meetings/later.md", QByteArray("L"));
  commitAndWait({"meetings/later.md"}, "Later", vault.root());
  EXPECT_EQ(filesOfHead(vault.root()), (QStringList{"meetings/later.md", "meetings/missing.md"}));
  EXPECT_TRUE(VaultGit::pendingPaths(vault.root()).isEmpty());

  // committing what is already committed is quiet and leaves nothing pending
  commitAndWait({"meetings/later.md"}, "Again", vault.root());
  EXPECT_EQ(subjects(vault.root()).first(), "Later");
  EXPECT_FALSE(log.contains("commit failed"));
  EXPECT_TRUE(VaultGit::pendingPaths(vault.root()).isEmpty());
}

TEST_F(VaultGitTest, RefusesPathsOutsideTheVault) {
  VaultFixture outside;
  const QString stray = outside.write("a.md", QByteArray("elsewhere"));
  EXPECT_EQ(VaultGit::relativePath(stray, vault.root()), QString());
  vault.write("a.md", QByteArray("same name inside"));
  LogCapture log;
  commitAndWait({"../a.md", stray, "", "meetings/../../a.md"}, "Stray", vault.root());
  EXPECT_TRUE(subjects(vault.root()).isEmpty());
  EXPECT_TRUE(log.contains("VaultGit refusing to commit a path outside the vault: <private>"));
}

TEST_F(VaultGitTest, RelativePathResolvesLinks) {
  const QString note = vault.write("meetings/2026/a.md", QByteArray("A"));
  EXPECT_EQ(VaultGit::relativePath(note, vault.root()), "meetings/2026/a.md");
  const QString link = test::makeTempFolder("link") + "/vault";
  ASSERT_TRUE(QFile::link(vault.root(), link));
  EXPECT_EQ(VaultGit::relativePath(link + "/meetings/2026/a.md", vault.root()), "meetings/2026/a.md");
  EXPECT_EQ(VaultGit::relativePath(note, link), "meetings/2026/a.md");
  // a file that is already gone (a deleted note) still has its vault path
  EXPECT_EQ(VaultGit::relativePath(link + "/meetings/gone/b.md", vault.root()), "meetings/gone/b.md");
}

TEST_F(VaultGitTest, StaleLockRule) {
  git(vault.root(), {"init", "-q"});
  const QString lock = vault.write(".git/index.lock", QByteArray());
  vault.write("meetings/a.md", QByteArray("A"));
  vault.write("meetings/b.md", QByteArray("B"));

  // a young lock: the run defers and keeps its paths
  setAge(lock, 60s);
  commitAndWait({"meetings/a.md"}, "Deferred", vault.root());
  EXPECT_TRUE(subjects(vault.root()).isEmpty());
  EXPECT_TRUE(VaultGit::pendingPaths(vault.root()).contains("meetings/a.md"));

  // an old lock while git runs elsewhere: still deferred
  setAge(lock, 600s);
  gitRunning = true;
  commitAndWait({}, "Still deferred", vault.root());
  EXPECT_TRUE(QFile::exists(lock));
  EXPECT_TRUE(subjects(vault.root()).isEmpty());

  // an old lock and no git: removed, and the deferred paths go with this run
  gitRunning = false;
  commitAndWait({"meetings/b.md"}, "After the lock", vault.root());
  EXPECT_FALSE(QFile::exists(lock));
  EXPECT_EQ(subjects(vault.root()), QStringList{"After the lock"});
  EXPECT_EQ(filesOfHead(vault.root()), (QStringList{"meetings/a.md", "meetings/b.md"}));
}

TEST_F(VaultGitTest, NoRemoteMeansNoSync) {
  vault.write("meetings/a.md", QByteArray("A"));
  LogCapture log;
  commitAndWait({"meetings/a.md"}, "Local", vault.root());
  EXPECT_FALSE(QFile::exists(vault.path(".git/brevio-pull-interrupted")));
  EXPECT_FALSE(log.contains("pull"));
}

TEST_F(VaultGitTest, PushesFirstWithUpstreamThenPullsWithRebase) {
  addOrigin();
  vault.write("meetings/a.md", QByteArray("A\n"));
  commitAndWait({"meetings/a.md"}, "Note A", vault.root());
  EXPECT_EQ(subjects(origin), QStringList{"Note A"});
  bool hasUpstream = false;
  git(vault.root(), {"rev-parse", "--abbrev-ref", "@{u}"}, &hasUpstream);
  EXPECT_TRUE(hasUpstream);

  const QString other = cloneOther();
  commitInOther(other, "meetings/b.md", "B\n");
  vault.write("meetings/c.md", QByteArray("C\n"));
  LogCapture log;
  commitAndWait({"meetings/c.md"}, "Note C", vault.root());
  EXPECT_FALSE(log.contains("pull --rebase failed"));
  EXPECT_EQ(subjects(origin), (QStringList{"Note C", "From the other machine", "Note A"}));
  EXPECT_TRUE(QFile::exists(vault.path("meetings/b.md")));
  EXPECT_FALSE(QFile::exists(vault.path(".git/brevio-pull-interrupted")));
}

TEST_F(VaultGitTest, AConflictIsAnnouncedOnceAfterTwoRuns) {
  addOrigin();
  vault.write("meetings/a.md", QByteArray("line\n"));
  commitAndWait({"meetings/a.md"}, "Note A", vault.root());
  const QString other = cloneOther();
  commitInOther(other, "meetings/a.md", "theirs\n");

  int posted = 0;
  QObject context;
  NotificationCenter::shared().observe(VaultGit::kSyncConflict, &context, [&posted](const QVariant&) { ++posted; });
  LogCapture log;
  vault.write("meetings/a.md", QByteArray("mine 1\n"));
  commitAndWait({"meetings/a.md"}, "Edit 1", vault.root());
  EXPECT_TRUE(log.contains("VaultGit pull --rebase failed:"));
  EXPECT_EQ(posted, 0);
  EXPECT_FALSE(VaultGit::rebaseInProgress(vault.path(".git")));  // the failed pull was aborted
  EXPECT_EQ(git(vault.root(), {"show", "HEAD:meetings/a.md"}), "mine 1");

  vault.write("meetings/a.md", QByteArray("mine 2\n"));
  commitAndWait({"meetings/a.md"}, "Edit 2", vault.root());
  EXPECT_EQ(posted, 1);
  vault.write("meetings/a.md", QByteArray("mine 3\n"));
  commitAndWait({"meetings/a.md"}, "Edit 3", vault.root());
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(subjects(vault.root()).first(), "Edit 3");
}

TEST_F(VaultGitTest, AbortsItsOwnInterruptedRebaseButNotSomeoneElses) {
  addOrigin();
  vault.write("meetings/a.md", QByteArray("base\n"));
  commitAndWait({"meetings/a.md"}, "Note A", vault.root());
  const QString other = cloneOther();
  commitInOther(other, "meetings/a.md", "theirs\n");
  vault.write("meetings/a.md", QByteArray("mine\n"));
  git(vault.root(), {"-c", "user.name=T", "-c", "user.email=t@t", "commit", "-qam", "Mine"});
  git(vault.root(), {"-c", "user.name=T", "-c", "user.email=t@t", "pull", "--rebase", "-q"});
  ASSERT_TRUE(VaultGit::rebaseInProgress(vault.path(".git")));

  // without the marker the rebase is someone else's: left alone
  LogCapture log;
  commitAndWait({}, "Foreign", vault.root());
  EXPECT_TRUE(log.contains("foreign rebase in progress — skipping sync, local commit stands"));
  EXPECT_TRUE(VaultGit::rebaseInProgress(vault.path(".git")));

  // with the marker it is the application's own pull, stopped by a quit
  vault.write(".git/brevio-pull-interrupted", QByteArray());
  log.clear();
  commitAndWait({}, "Own", vault.root());
  EXPECT_FALSE(log.contains("foreign rebase"));
  EXPECT_TRUE(log.contains("pull --rebase failed"));  // the same conflict, now aborted cleanly
  EXPECT_FALSE(VaultGit::rebaseInProgress(vault.path(".git")));
  EXPECT_FALSE(QFile::exists(vault.path(".git/brevio-pull-interrupted")));
  EXPECT_EQ(git(vault.root(), {"show", "HEAD:meetings/a.md"}), "mine");
}

TEST_F(VaultGitTest, AHangingCommandIsEndedAtItsTimeout) {
  git(vault.root(), {"init", "-q"});
  const auto result = VaultGit::run({"-c", "alias.hang=!sleep 5", "hang"}, vault.root(), 300ms);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.output, "git timeout: -c");
  const auto spawned = VaultGit::run({"status"}, vault.path("no-such-folder"), 1s);
  EXPECT_FALSE(spawned.ok);
}

TEST_F(VaultGitTest, TrashMovesTrackedFilesAndUndoesAFailedCommit) {
  git(vault.root(), {"init", "-q"});
  vault.write("meetings/a.md", QByteArray("A"));
  vault.write("meetings/untracked.md", QByteArray("U"));
  // the trash writes its own identity when it runs first
  git(vault.root(), {"add", "meetings/a.md"});
  git(vault.root(), {"-c", "user.name=T", "-c", "user.email=t@t", "commit", "-qm", "Add"});

  const auto inQueue = [](auto work) {
    VaultGit::TrashOutcome outcome = VaultGit::TrashOutcome::failed;
    VaultGit::queue().post([&] { outcome = work(); });
    VaultGit::queue().drain();
    return outcome;
  };
  const QString root = vault.root();
  EXPECT_EQ(inQueue([&] { return VaultGit::trash("meetings/untracked.md", root, [] { return true; }, ".trash/u.md", "Trash"); }),
            VaultGit::TrashOutcome::untracked);
  EXPECT_TRUE(QFile::exists(vault.path("meetings/untracked.md")));
  EXPECT_EQ(inQueue([&] { return VaultGit::trash("meetings/a.md", root, [] { return false; }, ".trash/a.md", "Trash"); }),
            VaultGit::TrashOutcome::changed);
  EXPECT_EQ(git(root, {"status", "--porcelain", "meetings/a.md"}), QString());

  // an empty message makes the commit fail: the move is undone
  LogCapture log;
  EXPECT_EQ(inQueue([&] { return VaultGit::trash("meetings/a.md", root, [] { return true; }, ".trash/x/a.md", ""); }),
            VaultGit::TrashOutcome::failed);
  EXPECT_TRUE(log.contains("trash commit failed:"));
  EXPECT_TRUE(QFile::exists(vault.path("meetings/a.md")));

  EXPECT_EQ(inQueue([&] { return VaultGit::trash("meetings/a.md", root, [] { return true; }, ".trash/x/a.md", "Deleted on iPhone"); }),
            VaultGit::TrashOutcome::committed);
  EXPECT_TRUE(QFile::exists(vault.path(".trash/x/a.md")));
  EXPECT_FALSE(QFile::exists(vault.path("meetings/a.md")));
  EXPECT_EQ(subjects(root).first(), "Deleted on iPhone");
  EXPECT_EQ(git(root, {"config", "user.name"}), "Brevio");
}

TEST_F(VaultGitTest, PathsAreNamesNotPatterns) {
  git(vault.root(), {"init", "-q"});
  vault.write(".gitignore", QByteArray("notes/secret1.md\n"));
  vault.write("notes/a[1].md", QByteArray("bracket"));
  vault.write("notes/a1.md", QByteArray("other"));
  vault.write("notes/secret[1].md", QByteArray("asked for"));
  vault.write("notes/secret1.md", QByteArray("ignored, never force-added"));
  vault.write("notes/*.md", QByteArray("star"));
  commitAndWait({"notes/a[1].md", "notes/secret[1].md", "notes/*.md"}, "Literal", vault.root());
  EXPECT_EQ(filesOfHead(vault.root()), (QStringList{"notes/*.md", "notes/a[1].md", "notes/secret[1].md"}));
}

TEST_F(VaultGitTest, LeftoversWithQuotedNamesAreSweptAndNothingStaysPending) {
  git(vault.root(), {"init", "-q"});
  vault.write("meetings/tab\there.md", QByteArray("T"));
  vault.write("meetings/quote\"d.md", QByteArray("Q"));
  vault.write("meetings/back\\slash.md", QByteArray("B"));
  vault.write("meetings/caf\xc3\xa9 \xe2\x80\x94.md", QByteArray("U"));
  vault.write("meetings/moved.md", QByteArray("M"));
  git(vault.root(), {"add", "meetings/moved.md"});
  git(vault.root(), {"-c", "user.name=T", "-c", "user.email=t@t", "commit", "-qm", "Add"});
  git(vault.root(), {"mv", "meetings/moved.md", "meetings/renamed \"x\".md"});
  vault.write("meetings/new.md", QByteArray("N"));
  commitAndWait({"meetings/new.md"}, "New", vault.root());
  // The rename counts once: git shows it under its new name.
  EXPECT_EQ(filesOfHead(vault.root()).size(), 6) << filesOfHead(vault.root()).join(u'|').toStdString();
  EXPECT_EQ(git(vault.root(), {"status", "--porcelain"}), QString());
  EXPECT_TRUE(VaultGit::pendingPaths(vault.root()).isEmpty()) << VaultGit::pendingPaths(vault.root()).join(u'|').toStdString();
}

TEST_F(VaultGitTest, TrashRefusesADestinationOutsideTheVaultBeforeCreatingAnything) {
  git(vault.root(), {"init", "-q"});
  vault.write("meetings/a.md", QByteArray("A"));
  git(vault.root(), {"add", "meetings/a.md"});
  git(vault.root(), {"-c", "user.name=T", "-c", "user.email=t@t", "commit", "-qm", "Add"});
  VaultFixture outside;
  ASSERT_TRUE(QFile::link(outside.root(), vault.path("linked")));
  const QString escape = "../" + QFileInfo(outside.root()).fileName() + "/made/a.md";
  const QString root = vault.root();
  for (const QString& destination : {escape, QString("linked/made/a.md"), outside.path("made/a.md")}) {
    VaultGit::TrashOutcome outcome = VaultGit::TrashOutcome::committed;
    VaultGit::queue().post([&] { outcome = VaultGit::trash("meetings/a.md", root, [] { return true; }, destination, "Trash"); });
    VaultGit::queue().drain();
    EXPECT_EQ(outcome, VaultGit::TrashOutcome::failed) << destination.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(outside.path("made")));
  EXPECT_TRUE(QFile::exists(vault.path("meetings/a.md")));
}

}  // namespace
}  // namespace brevio
