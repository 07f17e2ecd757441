// What the repository check's mends keep beyond the hostile table
// (HostileVaultTest): where a first push goes, a failed push, and the
// user's own attributes and filters.

#include "GitFixtures.h"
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
using namespace test;
using test::VaultFixture;

class CheckedGitTest : public ::testing::Test {
 protected:
  CheckedGitTest() {
    VaultGit::resetForTesting();
    VaultGit::setGitProcessProbeForTesting([] { return false; });
  }
  ~CheckedGitTest() override { VaultGit::setGitProcessProbeForTesting({}); }
};

// The filter git-lfs writes into the user's own settings, each program
// leaving the marker %1.
const QByteArray kUsersLfsFilter =
    "[filter \"lfs\"]\n\tclean = touch %1; cat\n\tsmudge = touch %1; cat\n\tprocess = touch %1\n\trequired = true\n";

// The other machine's clone pushes `relative` with `content`.
void pushFromTheOtherMachine(const DivergedVault& d, const QString& relative, const QByteArray& content) {
  EXPECT_TRUE(commitAndPush(cloneOf(d.origin), relative, content));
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
