#include "GitFixtures.h"
#include "VaultFixture.h"

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "support/TestSupport.h"
#include "vault/VaultGit.h"
#include "vault/VaultRepositoryCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;
using test::VaultFixture;
using namespace test;

class VaultGitTest : public ::testing::Test {
 protected:
  VaultGitTest() {
    VaultGit::resetForTesting();
    VaultGit::setGitProcessProbeForTesting([this] { return gitRunning; });
  }
  ~VaultGitTest() override {
    // A sync a test started may still be on the queue; left running, it would
    // sweep or commit into the next test's state.
    VaultGit::queue().drain();
    VaultGit::setGitProcessProbeForTesting({});
  }

  // The vault gets a bare origin; `other` is a second machine's clone.
  void addOrigin() {
    origin = test::makeTempFolder(QStringLiteral("origin"));
    git(origin, {"init", "--bare", "-q"});
    git(vault.root(), {"init", "-q"});
    git(vault.root(), {"remote", "add", "origin", origin});
  }
  QString cloneOther() { return cloneOf(origin); }
  void commitInOther(const QString& other, const QString& relative, const QByteArray& content) {
    ASSERT_TRUE(commitAndPush(other, relative, content));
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
  // The queue is held until a waiter's marker stands behind the work, as a
  // drain's does when quitting meets work not yet run.
  QSemaphore held;
  VaultGit::queue().post([&held] { held.acquire(); });
  VaultGit::queue().post([root] { VaultGit::commit({"AGENTS.md"}, "Guide", root); });
  QSemaphore markerRan;
  QStringList committedBeforeTheMarker;
  VaultGit::queue().post([&] {
    committedBeforeTheMarker = subjects(root);
    markerRan.release();
  });
  held.release();
  markerRan.acquire();
  EXPECT_EQ(committedBeforeTheMarker.join(QLatin1Char(',')).toStdString(), "Guide")
      << "the commit was queued behind whoever waited for it";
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

TEST_F(VaultGitTest, RefusesAVaultWhoseGitSettingsANotesFolderDoesNotNeed) {
  enum class Where { local, worktree };
  struct Case {
    QString key;
    QString value;  // "%1" is the marker file a program would create
    Where where = Where::local;
    QString named;  // what the log names; the key in lower case when empty
    QStringList extra = {};  // further settings, "key=value", written after the key
  };
  const QString ext = QStringLiteral("the address uses ext::, which makes git run a program");
  const QString dash = QStringLiteral("the address begins with a dash, which git could take for an option");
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
      {"includeIf.onbranch:master.path", "%1", Where::local, "includeif.onbranch:master.path"},
      // Signing runs a program at the commit and at every commit a rebase replays.
      {"gpg.ssh.defaultKeyCommand", "touch %1", Where::local, {}, {"commit.gpgsign=true", "gpg.format=ssh"}},
      {"gpg.program", "touch %1", Where::local, {}, {"commit.gpgsign=true"}},
      {"commit.gpgSign", "true"},
      {"core.fsmonitor", "touch %1"},
      {"core.hooksPath", "%1"},
      {"alias.st", "!touch %1"},
      {"url.ext::touch.insteadOf", "ssh://git@example.invalid/", Where::local, "url.ext::touch.insteadof"},
      {"submodule.meetings/sub.url", "./sub"},
      {"core.compression", "9"},  // harmless today, but nothing a notes folder needs
      // Allowed keys whose values are not.
      {"remote.evil.url", "ext::sh -c touch% %1", Where::local, "remote.evil.url: " + ext},
      {"remote.evil.url", "--upload-pack=touch %1", Where::local, "remote.evil.url: " + dash},
      {"remote.evil.pushurl", "ssh://-oProxyCommand=touch%20%1/notes", Where::local, "remote.evil.pushurl: " + dash},
      {"remote.evil.url", "gopher://example.invalid/notes", Where::local,
       "remote.evil.url: the address uses gopher://, which git hands to a helper program"},
      {"branch.master.remote", "ext::sh -c touch% %1", Where::local, "branch.master.remote: " + ext},
      {"pull.rebase", "interactive", Where::local,
       "pull.rebase: only true, false or merges is allowed, an interactive rebase opens an editor"},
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
      git(root, {"config", "--worktree", "--", c.key, QString(c.value).replace("%1", marker)});
      file = QStringLiteral(".git/config.worktree");
    } else {
      git(root, {"config", "--", c.key, QString(c.value).replace("%1", marker)});
    }
    for (const QString& setting : c.extra) git(root, {"config", setting.section(u'=', 0, 0), setting.section(u'=', 1)});
    git(root, {"remote", "add", "origin", "ssh://git@example.invalid/notes.git"});
    folder.write(".gitattributes", QByteArray("*.md filter=evil diff=evil\n"));
    folder.write("meetings/a.md", QByteArray("A\n"));
    QStringList announced;
    QObject context;
    NotificationCenter::shared().observe(VaultGit::kRepositoryRefused, &context,
                                         [&announced](const QVariant& sentence) { announced << sentence.toString(); });
    LogCapture log;
    commitAndWait({"meetings/a.md"}, "Note A", root);
    EXPECT_TRUE(subjects(root).isEmpty()) << c.key.toStdString();
    EXPECT_FALSE(QFile::exists(marker)) << c.key.toStdString();
    const QString named = c.named.isEmpty() ? c.key.toLower() : c.named;
    const QString why = "notes folder's git settings (" + file + ") make git run a program (" + named +
                        "); Tavlin commits and syncs nothing there until that setting is removed from " + file;
    EXPECT_TRUE(log.contains("the " + why)) << c.key.toStdString() << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(VaultGit::pendingPaths(root), QStringList{"meetings/a.md"});
    EXPECT_EQ(VaultGit::trash("meetings/a.md", root, {}, "trash/a.md", "Trash"), VaultGit::TrashOutcome::failed);
    EXPECT_TRUE(QFile::exists(folder.path("meetings/a.md")));
    // Told once, however many runs meet the same reason.
    commitAndWait({"meetings/a.md"}, "Note A", root);
    EXPECT_EQ(announced, QStringList{"The " + why + "."}) << c.key.toStdString();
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
  const auto found = checkVaultRepository(root).refusal;
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->contains(QStringLiteral("git settings (.git/config) make git run a program (include.path)")))
      << found->toStdString();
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
  EXPECT_FALSE(checkVaultRepository(plain.root()).refusal);
  commitAndWait({"meetings/a.md"}, "Note A", plain.root());
  qputenv("HOME", savedHome);
  EXPECT_EQ(subjects(plain.root()), QStringList{"Note A"});
}

TEST_F(VaultGitTest, TheSettingsANotesFolderNeedsKeepItCommittingAndSyncing) {
  struct Case {
    QString what;
    QStringList settings;  // "key=value"; %b is the branch, %o the origin's path
    QStringList worktreeSettings = {};
  };
  const QList<Case> cases = {
      {"a remote and the branch tracking its first push wrote", {}},
      {"an identity", {"user.name=Ana", "user.email=ana@example.invalid"}},
      {"a name with accents in UTF-8", {"user.name=Ren\u00e9e \u00c5berg-\u5f20", "user.email=renee@example.invalid"}},
      {"rebasing pulls", {"pull.rebase=true", "branch.%b.rebase=merges"}},
      {"line ends", {"core.autocrlf=input", "core.eol=lf"}},
      {"a default branch and the layout keys", {"init.defaultBranch=main", "core.symlinks=true", "core.ignorecase=false"}},
      {"a remote by its file address", {"remote.origin.url=file://%o", "remote.origin.pushurl=%o", "branch.%b.remote=origin"}},
      {"per-worktree settings", {"extensions.worktreeConfig=true"}, {"user.email=ana@example.invalid"}},
  };
  for (const Case& c : cases) {
    const DivergedVault diverged = divergedVault();
    const auto expand = [&](QString text) { return text.replace("%b", diverged.branch()).replace("%o", diverged.origin); };
    for (const QString& setting : c.settings) {
      git(diverged.root(), {"config", setting.section(u'=', 0, 0), expand(setting.section(u'=', 1))});
    }
    for (const QString& setting : c.worktreeSettings) {
      git(diverged.root(), {"config", "--worktree", setting.section(u'=', 0, 0), expand(setting.section(u'=', 1))});
    }
    const QString log = commitNoteC(diverged);
    EXPECT_EQ(subjects(diverged.origin), (QStringList{"Note C", "From the other machine", "Note A"}))
        << c.what.toStdString() << log.toStdString();
    EXPECT_FALSE(log.contains("make git run a program")) << c.what.toStdString() << log.toStdString();
    EXPECT_FALSE(log.contains("pull --rebase failed")) << c.what.toStdString() << log.toStdString();
  }
}

TEST_F(VaultGitTest, NothingOutsideTheFoldersOwnSettingsMakesItsCommitOrSyncRunAProgram) {
  struct Case {
    QString what;
    // Lays out what would start a program, with its programs in `scratch`
    // and the trace they leave at `marker`; answers the user's own git settings.
    std::function<QByteArray(const DivergedVault&, const QString& scratch, const QString& marker)> arrange;
  };
  const QList<Case> cases = {
      {"the user's ssh signing, at the pull's rebase",
       [](const DivergedVault&, const QString&, const QString& marker) {
         return ("[commit]\n\tgpgSign = true\n[gpg]\n\tformat = ssh\n[gpg \"ssh\"]\n\tdefaultKeyCommand = touch " +
                 marker + "\n")
             .toUtf8();
       }},
      {"the user's signing program for commits, tags and pushes",
       [](const DivergedVault&, const QString& scratch, const QString& marker) {
         const QString program = traceProgram(scratch + "/gpg", marker);
         return ("[commit]\n\tgpgSign = true\n[tag]\n\tgpgSign = true\n[push]\n\tgpgSign = true\n[gpg]\n\tprogram = " +
                 program + "\n")
             .toUtf8();
       }},
      {"hooks in the repository",
       [](const DivergedVault& diverged, const QString&, const QString& marker) {
         for (const char* hook : {"pre-commit", "commit-msg", "post-commit", "pre-rebase", "post-rewrite", "pre-push",
                                  "reference-transaction", "post-checkout", "post-merge", "pre-auto-gc"}) {
           traceProgram(diverged.root() + "/.git/hooks/" + hook, marker);
         }
         return QByteArray();
       }},
      {"hooks of the remote folder's own repository, which came with the notes",
       [](const DivergedVault& diverged, const QString&, const QString& marker) {
         for (const char* hook : {"pre-receive", "update", "post-receive", "post-update", "reference-transaction",
                                  "proc-receive"}) {
           traceProgram(diverged.origin + "/hooks/" + hook, marker);
         }
         return QByteArray();
       }},
      {"the user's own hooks folder and file-system monitor",
       [](const DivergedVault&, const QString& scratch, const QString& marker) {
         const QString hooks = scratch + "/hooks";
         for (const char* hook : {"pre-commit", "post-commit", "pre-rebase", "post-rewrite", "pre-push"}) {
           traceProgram(hooks + "/" + hook, marker);
         }
         const QString monitor = traceProgram(scratch + "/monitor", marker);
         return ("[core]\n\thooksPath = " + hooks + "\n\tfsmonitor = " + monitor + "\n").toUtf8();
       }},
  };
  for (const Case& c : cases) {
    const DivergedVault diverged = divergedVault();
    const QString scratch = test::makeTempFolder(QStringLiteral("trace"));
    const QString marker = scratch + "/PWNED";
    const QByteArray userConfig = c.arrange(diverged, scratch, marker);
    QString log;
    {
      const UserGitConfig user(userConfig);
      log = commitNoteC(diverged);
    }
    QFile trace(marker);
    EXPECT_FALSE(trace.exists()) << c.what.toStdString() << (trace.open(QIODevice::ReadOnly) ? trace.readAll().toStdString() : "");
    EXPECT_EQ(subjects(diverged.origin).value(0), QStringLiteral("Note C")) << c.what.toStdString() << log.toStdString();
    EXPECT_TRUE(subjects(diverged.origin).contains(QStringLiteral("From the other machine"))) << c.what.toStdString();
    EXPECT_EQ(git(diverged.origin, {"log", "-1", "--format=%G?"}), QStringLiteral("N")) << c.what.toStdString();
    EXPECT_FALSE(log.contains("pull --rebase failed")) << c.what.toStdString() << log.toStdString();
  }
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
  EXPECT_TRUE(checkVaultRepository(byFile.root()).refusal.value_or(QString()).contains(
      QStringLiteral("(.git is a file that names another repository)")));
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

// Once a rebase someone else started is undone, a quiet look commits what
// waited and says the refusal has ended; the same rebase started again later
// in the same run is told again, not taken as told already.
TEST_F(VaultGitTest, ARefusalThatEndedIsToldAgainWhenItComesBack) {
  addOrigin();
  vault.write("meetings/a.md", QByteArray("base\n"));
  commitAndWait({"meetings/a.md"}, "Note A", vault.root());
  const QString other = cloneOther();
  QStringList told;
  int admitted = 0;
  QObject context;
  NotificationCenter::shared().observe(VaultGit::kRepositoryRefused, &context,
                                       [&told](const QVariant& sentence) { told << sentence.toString(); });
  NotificationCenter::shared().observe(VaultGit::kRepositoryAdmitted, &context, [&admitted](const QVariant&) { ++admitted; });
  const auto startForeignRebase = [&](const QByteArray& theirs, const QByteArray& mine) {
    commitInOther(other, "meetings/a.md", theirs);
    vault.write("meetings/a.md", mine);
    git(vault.root(), {"-c", "user.name=T", "-c", "user.email=t@t", "commit", "-qam", "Mine"});
    git(vault.root(), {"-c", "user.name=T", "-c", "user.email=t@t", "pull", "--rebase", "-q"});
    ASSERT_TRUE(VaultGit::rebaseInProgress(vault.path(".git")));
  };
  const auto lookAgain = [&] {
    std::optional<bool> ended;
    VaultGit::retryAfterRefusal(vault.root(), [&ended](bool e) { ended = e; });
    VaultGit::queue().drain();
    QCoreApplication::processEvents();
    return ended;
  };

  startForeignRebase("theirs 1\n", "mine 1\n");
  vault.write("meetings/b.md", QByteArray("B\n"));
  commitAndWait({"meetings/b.md"}, "Note B", vault.root());
  commitAndWait({"meetings/b.md"}, "Note B", vault.root());
  ASSERT_EQ(told.size(), 1);
  EXPECT_TRUE(told.first().startsWith("A rebase Tavlin did not start is in progress")) << told.first().toStdString();
  EXPECT_EQ(lookAgain(), std::optional<bool>(false)) << "the rebase still stands";
  EXPECT_EQ(admitted, 0);
  EXPECT_EQ(told.size(), 1) << "a quiet look tells nothing";

  git(vault.root(), {"rebase", "--abort"});
  EXPECT_EQ(lookAgain(), std::optional<bool>(true));
  EXPECT_EQ(admitted, 1);
  EXPECT_TRUE(VaultGit::pendingPaths(vault.root()).isEmpty());
  EXPECT_TRUE(filesOfHead(vault.root()).contains("meetings/b.md")) << "the note that waited commits";

  startForeignRebase("theirs 2\n", "mine 2\n");
  vault.write("meetings/c.md", QByteArray("C\n"));
  commitAndWait({"meetings/c.md"}, "Note C", vault.root());
  EXPECT_EQ(told.size(), 2) << "the second rebase is told too";
  EXPECT_EQ(admitted, 1);
  git(vault.root(), {"rebase", "--abort"});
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

  // without the marker the rebase is someone else's: left alone, and
  // nothing is committed into it, where its abort would take it away
  vault.write("meetings/b.md", QByteArray("B\n"));
  const QString stopped = git(vault.root(), {"rev-parse", "HEAD"});
  LogCapture log;
  commitAndWait({"meetings/b.md"}, "Foreign", vault.root());
  EXPECT_TRUE(log.contains("a rebase Tavlin did not start is in progress in the notes folder's git repository; Tavlin "
                           "commits and syncs nothing there until it is finished (git rebase --continue) or undone"));
  EXPECT_TRUE(VaultGit::rebaseInProgress(vault.path(".git")));
  EXPECT_EQ(git(vault.root(), {"rev-parse", "HEAD"}), stopped);
  EXPECT_EQ(VaultGit::pendingPaths(vault.root()), QStringList{"meetings/b.md"});

  // with the marker it is the application's own pull, stopped by a quit
  vault.write(".git/brevio-pull-interrupted", QByteArray());
  log.clear();
  commitAndWait({}, "Own", vault.root());
  EXPECT_FALSE(log.contains("foreign rebase"));
  EXPECT_TRUE(log.contains("pull --rebase failed"));  // the same conflict, now aborted cleanly
  EXPECT_FALSE(VaultGit::rebaseInProgress(vault.path(".git")));
  EXPECT_FALSE(QFile::exists(vault.path(".git/brevio-pull-interrupted")));
  EXPECT_EQ(git(vault.root(), {"show", "HEAD:meetings/a.md"}), "mine");
  EXPECT_EQ(git(vault.root(), {"show", "HEAD:meetings/b.md"}), "B");
}

TEST_F(VaultGitTest, AHangingCommandIsEndedAtItsTimeout) {
  git(vault.root(), {"init", "-q"});
  // The shell's own read waits on a pipe nobody writes to until the test
  // lets it go: the confined git may start no other program to hang in.
  const QString pipe = vault.path("hold");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  const auto result = VaultGit::run({"-c", "alias.hang=!read line < hold", "hang"}, vault.root(), 300ms);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.output, "git timeout: hang") << "named by its command, past the settings it is given";
  // Nothing the command started is left reading the pipe: the shell ended
  // with git.
  const int release = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
  EXPECT_LT(release, 0) << "the shell git started outlived it";
  if (release >= 0) {
    EXPECT_EQ(::write(release, "go\n", 3), 3);
    ::close(release);
  }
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

// The bytes of the paths git holds at `revision` in `repository`.
QList<QByteArray> pathsAt(const QString& repository, const QString& revision) {
  QProcess git;
  git.setWorkingDirectory(repository);
  git.start(QStringLiteral("/usr/bin/git"), {"ls-tree", "-r", "-z", "--name-only", revision});
  git.waitForFinished(30000);
  return git.readAllStandardOutput().split('\0');
}

// A name from another system's archive that is not UTF-8 is committed and
// pushed by its bytes, and stays pending in no run.
TEST_F(VaultGitTest, ANoteWhoseNameIsNotUtf8IsCommittedAndPushedByItsBytes) {
  DivergedVault d = divergedVault();
  const QByteArray name = "meetings/caf\xe9 \xff notes.md";
  const QByteArray path = QFile::encodeName(d.root()) + "/" + name;
  const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, "Notes\n", 6), 6);
  ::close(file);
  // As at a launch: the sweep finds it.
  VaultGit::resetForTesting();
  LogCapture log;
  d.folder->write("meetings/c.md", QByteArray("C\n"));
  commitAndWait({"meetings/c.md"}, "Note C", d.root());
  const std::string said = log.lines().join(u'\n').toStdString();
  EXPECT_TRUE(pathsAt(d.root(), "HEAD").contains(name)) << said;
  EXPECT_TRUE(pathsAt(d.origin, d.branch()).contains(name)) << said;
  EXPECT_TRUE(VaultGit::pendingPaths(d.root()).isEmpty()) << said;
  EXPECT_EQ(git(d.root(), {"status", "--porcelain"}), QString());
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

TEST_F(VaultGitTest, OrdinaryVaultsCommitAndSync) {
  // A clone of a bare repository on this machine, as "git clone" lays it out.
  const QString bare = test::makeTempFolder(QStringLiteral("origin")) + "/notes.git";
  git(QDir::tempPath(), {"init", "-q", "--bare", bare});
  const QString seed = cloneOf(bare);
  ASSERT_TRUE(commitAndPush(seed, "meetings/a.md", "A\n"));
  const QString cloned = test::makeTempFolder(QStringLiteral("cloned")) + "/vault";
  git(QDir::tempPath(), {"clone", "-q", bare, cloned});
  ASSERT_TRUE(commitAndPush(seed, "meetings/b.md", "B\n"));
  writeFile(cloned + "/meetings/c.md", "C\n");
  LogCapture log;
  commitAndWait({"meetings/c.md"}, "Note C", cloned);
  EXPECT_EQ(subjects(bare), (QStringList{"Note C", "From the other machine", "From the other machine"}))
      << log.lines().join(u'\n').toStdString();
  EXPECT_TRUE(QFile::exists(cloned + "/meetings/b.md"));

  // A remote over https that cannot be reached here: the note still commits
  // and the folder is not refused.
  VaultFixture remote;
  git(remote.root(), {"init", "-q"});
  git(remote.root(), {"remote", "add", "origin", "https://git.example.invalid/me/notes.git"});
  remote.write("meetings/a.md", QByteArray("A\n"));
  log.clear();
  commitAndWait({"meetings/a.md"}, "Note A", remote.root());
  EXPECT_EQ(subjects(remote.root()), QStringList{"Note A"});
  EXPECT_FALSE(log.contains("Tavlin commits and syncs nothing")) << log.lines().join(u'\n').toStdString();
  EXPECT_FALSE(log.contains("Tavlin syncs nothing")) << log.lines().join(u'\n').toStdString();
}

}  // namespace
}  // namespace brevio
