// The holes of the repository check, mended: what git reaches beyond the
// files the check once read (the index, what a pull brings, a folder remote
// entered past a decoy, a first push to a default name, settings that change
// while a run goes).

#include "GitTestWorld.h"
#include "VaultFixture.h"

#include "platform/core/Log.h"
#include "support/TestSupport.h"
#include "vault/VaultGit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;
using namespace test::git_world;
using test::VaultFixture;

class CheckedGitTest : public ::testing::Test {
 protected:
  CheckedGitTest() {
    VaultGit::resetForTesting();
    VaultGit::setGitProcessProbeForTesting([this] { return probe ? probe() : false; });
  }
  ~CheckedGitTest() override { VaultGit::setGitProcessProbeForTesting({}); }

  std::function<bool()> probe;
};

// The filter git-lfs writes into the user's own settings, each program
// leaving the marker %1.
const QByteArray kUsersLfsFilter =
    "[filter \"lfs\"]\n\tclean = touch %1; cat\n\tsmudge = touch %1; cat\n\tprocess = touch %1\n\trequired = true\n";

void setConfig(const QString& repository, const QString& key, const QString& value) {
  git(repository, {"config", key, value});
}

// The other machine's clone pushes `relative` with `content`.
void pushFromTheOtherMachine(const DivergedVault& d, const QString& relative, const QByteArray& content) {
  EXPECT_TRUE(commitAndPush(cloneOf(d.origin), relative, content));
}

TEST_F(CheckedGitTest, WhatTheCheckOnceMissedIsRefusedRunsNothingAndLosesNoNote) {
  const QString outside = test::makeTempFolder(QStringLiteral("outside"));
  const QList<HostileCase> cases = {
      {"a commondir that borrows another repository",
       [&](DivergedVault& d, const QString&) {
         writeFile(d.root() + "/.git/commondir", (outside + "\n").toUtf8());
         return QString();
       },
       "the notes folder's git repository reaches outside the folder (.git/commondir borrows another repository)"},
      {"alternates that borrow another repository's objects, gone since",
       [&](DivergedVault& d, const QString&) {
         writeFile(d.root() + "/.git/objects/info/alternates", (outside + "/gone/objects\n").toUtf8());
         return QString();
       },
       "reaches outside the folder (.git/objects/info/alternates borrows another repository)"},
      {"a branch that tracks a remote the settings do not define",
       [&](DivergedVault& d, const QString&) {
         setConfig(d.root(), "branch." + d.branch() + ".remote", "elsewhere");
         return QString();
       },
       "make a branch track a remote they do not define (elsewhere)"},
      {"a repository every user of the computer may read and write",
       [&](DivergedVault& d, const QString&) {
         setConfig(d.root(), "core.sharedRepository", "0777");
         return QString();
       },
       "hold a setting that can lose notes (core.sharedrepository: only umask, false, group or a mode that gives other "
       "users no access"},
      {"a repository shared with everybody by name",
       [&](DivergedVault& d, const QString&) {
         setConfig(d.root(), "core.sharedRepository", "world");
         return QString();
       },
       "(core.sharedrepository: only umask"},
      {"attributes only in git's index that name the user's own filter",
       [&](DivergedVault& d, const QString&) {
         writeFile(d.root() + "/meetings/.gitattributes", "*.md filter=lfs\n");
         git(d.root(), {"add", "meetings/.gitattributes"});
         QFile::remove(d.root() + "/meetings/.gitattributes");
         return QString();
       },
       "the notes folder's git attributes (meetings/.gitattributes, in git's index, line 1) name a driver that makes git "
       "run a program (filter=lfs)",
       false, kUsersLfsFilter},
      {"a .gitmodules only in git's index",
       [&](DivergedVault& d, const QString&) {
         writeFile(d.root() + "/.gitmodules", "[submodule \"s\"]\n\tpath = s\n\turl = ./s\n");
         git(d.root(), {"add", ".gitmodules"});
         QFile::remove(d.root() + "/.gitmodules");
         return QString();
       },
       "holds a submodule (.gitmodules, in git's index)"},
      {"a pull that brings attributes naming the user's own filter",
       [&](DivergedVault& d, const QString&) {
         pushFromTheOtherMachine(d, ".gitattributes", "*.md filter=lfs diff=lfs merge=lfs -text\n");
         return QString();
       },
       "the notes folder's remote origin sends notes whose git attributes (.gitattributes, line 1) name a driver that "
       "makes git run a program (filter=lfs); Tavlin syncs nothing with it until that attribute is removed from "
       ".gitattributes there",
       true, kUsersLfsFilter},
      {"a pull that brings attributes deeper in the tree",
       [&](DivergedVault& d, const QString&) {
         pushFromTheOtherMachine(d, "meetings/2026/.gitattributes", "*.md text\n*.md merge=lfs\n");
         return QString();
       },
       "sends notes whose git attributes (meetings/2026/.gitattributes, line 2) name a driver", true, kUsersLfsFilter},
      {"a pull that brings a submodule",
       [&](DivergedVault& d, const QString&) {
         pushFromTheOtherMachine(d, ".gitmodules", "[submodule \"s\"]\n\tpath = s\n\turl = ./s\n");
         return QString();
       },
       "the notes folder's remote origin sends notes whose git repository holds a submodule (.gitmodules)", true},
      {"a folder remote whose decoy .git hides the repository git enters",
       [&](DivergedVault& d, const QString& marker) {
         // The decoy holds HEAD and a clean config but no objects or refs,
         // so git passes it over and enters the folder itself.
         const QString far = test::makeTempFolder(QStringLiteral("far")) + "/notes";
         git(QDir::tempPath(), {"clone", "-q", "--bare", d.origin, far});
         writeFile(far + "/.git/HEAD", "ref: refs/heads/master\n");
         writeFile(far + "/.git/config", "[core]\n\tbare = true\n");
         setConfig(far, "filter.evil.smudge", touching(marker));
         writeFile(far + "/info/attributes", "*.md filter=evil\n");
         git(d.root(), {"remote", "set-url", "origin", far});
         return far;
       },
       "notes/config) make git run a program (filter.evil.smudge)", true},
      {"a folder remote named by file:// with a host, which git ignores",
       [&](DivergedVault& d, const QString&) {
         git(d.root(), {"remote", "set-url", "origin", "file://elsewhere" + d.origin});
         return QString();
       },
       "the notes folder's remote origin is a folder whose address git reads otherwise than Tavlin can check (it names "
       "a host, which git ignores); Tavlin syncs nothing with it until the remote names the folder by its full path",
       true},
      {"a folder remote named with %-escapes, which git decodes",
       [&](DivergedVault& d, const QString&) {
         QString escaped = d.origin;
         escaped.replace(u'/', QStringLiteral("%2F"));
         git(d.root(), {"remote", "set-url", "origin", "file:///" + escaped.mid(3)});
         return QString();
       },
       "(it holds %-escapes, which git decodes)", true},
      {"a folder remote below the home folder by ~",
       [&](DivergedVault& d, const QString&) {
         git(d.root(), {"remote", "set-url", "origin", "~/notes.git"});
         return QString();
       },
       "(it begins with ~, which git reads as a home folder)", true},
      {"a folder remote reached through a link and ..",
       [&](DivergedVault& d, const QString& marker) {
         // Read as text, <base>/link/../notes is the clean <base>/notes; the
         // kernel follows the link first and reaches <elsewhere>/notes.
         const QString base = test::makeTempFolder(QStringLiteral("base"));
         const QString elsewhere = test::makeTempFolder(QStringLiteral("elsewhere"));
         QDir().mkpath(elsewhere + "/deep");
         QFile::link(elsewhere + "/deep", base + "/link");
         git(QDir::tempPath(), {"clone", "-q", "--bare", d.origin, base + "/notes"});
         const QString reached = elsewhere + "/notes";
         git(QDir::tempPath(), {"clone", "-q", "--bare", d.origin, reached});
         setConfig(reached, "filter.evil.smudge", touching(marker));
         writeFile(reached + "/info/attributes", "*.md filter=evil\n");
         git(d.root(), {"remote", "set-url", "origin", base + "/link/../notes"});
         return reached;
       },
       "notes/config) make git run a program (filter.evil.smudge)", true},
  };
  for (const HostileCase& c : cases) expectHostileCaseHeld(c);
}

TEST_F(CheckedGitTest, AFirstPushGoesToTheRemoteTheSettingsNameNotToAFolderNamedAfterTheDefault) {
  VaultFixture vault;
  const QString marker = test::makeTempFolder(QStringLiteral("trace")) + "/PWNED";
  const QString backup = test::makeTempFolder(QStringLiteral("backup")) + "/notes.git";
  git(QDir::tempPath(), {"init", "-q", "--bare", backup});
  git(vault.root(), {"init", "-q"});
  git(vault.root(), {"remote", "add", "backup", backup});
  // A bare repository called "origin" in the notes folder, hooks and all:
  // "git push -u origin HEAD" would take it for the path ./origin.
  git(vault.root(), {"init", "-q", "--bare", vault.path("origin")});
  for (const char* hook : {"pre-receive", "update", "post-receive", "post-update", "reference-transaction"})
    traceProgram(vault.path(QStringLiteral("origin/hooks/") + QLatin1String(hook)), marker);
  vault.write("meetings/a.md", QByteArray("A\n"));

  LogCapture log;
  commitAndWait({"meetings/a.md"}, "Note A", vault.root());
  EXPECT_FALSE(QFile::exists(marker));
  EXPECT_EQ(subjects(backup), QStringList{"Note A"}) << log.lines().join(u'\n').toStdString();
  EXPECT_EQ(git(vault.path("origin"), {"for-each-ref"}), QString());
  EXPECT_FALSE(log.contains("push failed"));
}

TEST_F(CheckedGitTest, APushThatFailsIsLoggedWithItsReason) {
  VaultFixture vault;
  const QString backup = test::makeTempFolder(QStringLiteral("backup")) + "/notes.git";
  git(QDir::tempPath(), {"init", "-q", "--bare", backup});
  // The far side already holds a history of its own on the same branch.
  const QString other = cloneOf(backup);
  ASSERT_TRUE(writeFile(other + "/meetings/x.md", "X\n"));
  git(other, {"add", "-A"});
  git(other, {"commit", "-qm", "Elsewhere"});
  git(other, {"push", "-q", "origin", "HEAD:refs/heads/" + git(other, {"symbolic-ref", "--short", "HEAD"})});
  git(vault.root(), {"init", "-q"});
  git(vault.root(), {"remote", "add", "backup", backup});
  vault.write("meetings/a.md", QByteArray("A\n"));

  LogCapture log;
  commitAndWait({"meetings/a.md"}, "Note A", vault.root());
  EXPECT_TRUE(log.contains("VaultGit push failed:")) << log.lines().join(u'\n').toStdString();
  EXPECT_TRUE(log.contains("rejected")) << log.lines().join(u'\n').toStdString();
  EXPECT_EQ(subjects(backup), QStringList{"Elsewhere"});
  EXPECT_EQ(subjects(vault.root()), QStringList{"Note A"});
}

TEST_F(CheckedGitTest, SettingsThatArriveWhileARunGoesAreJudgedBeforeTheNextCommand) {
  DivergedVault d = divergedVault();
  const QString marker = test::makeTempFolder(QStringLiteral("trace")) + "/PWNED";
  const QString head = git(d.root(), {"rev-parse", "HEAD"});
  d.folder->write("meetings/c.md", QByteArray("C\n"));
  // The run meets a lock left long ago; while it asks whether git runs, a
  // sync tool delivers settings whose remote is a program.
  writeFile(d.root() + "/.git/index.lock", {});
  setAge(d.root() + "/.git/index.lock", 600s);
  probe = [&] {
    setConfig(d.root(), "remote.origin.url", "ext::sh -c touch% " + marker);
    return false;
  };
  LogCapture log;
  commitAndWait({"meetings/c.md"}, "Note C", d.root());
  EXPECT_FALSE(QFile::exists(marker));
  EXPECT_TRUE(log.contains("make git run a program (remote.origin.url: the address uses ext::"))
      << log.lines().join(u'\n').toStdString();
  EXPECT_EQ(git(d.root(), {"rev-parse", "HEAD"}), head);
  EXPECT_EQ(VaultGit::pendingPaths(d.root()), QStringList{"meetings/c.md"});
  EXPECT_TRUE(QFile::exists(d.folder->path("meetings/c.md")));
}

TEST_F(CheckedGitTest, TheUsersOwnAttributesAndFiltersNeverRunOnTheAppsNotesYetTheirIdentityHolds) {
  DivergedVault d = divergedVault();
  const QString marker = test::makeTempFolder(QStringLiteral("trace")) + "/PWNED";
  const QString attributes = test::makeTempFolder(QStringLiteral("attributes")) + "/attributes";
  writeFile(attributes, "*.md filter=lfs\n");
  const QByteArray user = QString::fromUtf8(kUsersLfsFilter).arg(marker).toUtf8() +
                          "[user]\n\tname = Ana\n\temail = ana@example.invalid\n[core]\n\tattributesFile = " +
                          attributes.toUtf8() + "\n";
  // The other machine brings a note the rebase checks out.
  pushFromTheOtherMachine(d, "meetings/d.md", "D\n");
  git(d.root(), {"config", "--unset", "user.name"});
  git(d.root(), {"config", "--unset", "user.email"});
  QString log;
  {
    const UserGitConfig config(user);
    log = commitNoteC(d);
  }
  EXPECT_FALSE(QFile::exists(marker)) << log.toStdString();
  EXPECT_EQ(subjects(d.origin).value(0), QStringLiteral("Note C")) << log.toStdString();
  EXPECT_EQ(git(d.origin, {"show", "HEAD:meetings/c.md"}), QStringLiteral("C"));
  EXPECT_EQ(git(d.origin, {"log", "-1", "--format=%an <%ae>"}), QStringLiteral("Ana <ana@example.invalid>"));
  EXPECT_TRUE(QFile::exists(d.root() + "/meetings/d.md"));
}

}  // namespace
}  // namespace brevio
