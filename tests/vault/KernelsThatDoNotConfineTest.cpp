// On a kernel without Landlock git still runs, with the check of the
// repository alone, and the log says so once; on a kernel that has Landlock
// but will not confine git, git does not run at all. Each kernel is made to
// answer so in a child process of its own.

#include "GitFixtures.h"
#include "VaultFixture.h"

#include "platform/core/LandlockRuleset.h"
#include "platform/core/Log.h"
#include "support/LandlockLayers.h"
#include "support/TestSupport.h"
#include "vault/VaultGit.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/syscall.h>

namespace brevio {
namespace {

using namespace test;

// Run only as a child process of the test below.
TEST(WithoutLandlockChild, DISABLED_GitRunsWithTheCheckAloneAndTheLogSaysSoOnce) {
  ASSERT_TRUE(refuseSystemCall(SYS_landlock_create_ruleset, ENOSYS));
  ASSERT_EQ(LandlockRuleset::kernelAbi(), 0);
  VaultGit::resetForTesting();
  VaultFixture vault;
  LogCapture log;
  vault.write("meetings/a.md", QByteArray("A\n"));
  commitAndWait({"meetings/a.md"}, "Note A", vault.root());
  vault.write("meetings/b.md", QByteArray("B\n"));
  commitAndWait({"meetings/b.md"}, "Note B", vault.root());
  EXPECT_EQ(subjects(vault.root()), (QStringList{"Note B", "Note A"}));
  const QStringList said = log.lines().filter(QStringLiteral(
      "The kernel offers no Landlock, so git in the notes folder runs without the kernel's confinement: only Tavlin's "
      "own check of the repository keeps it from starting programs."));
  EXPECT_EQ(said.size(), 1) << log.lines().join(u'\n').toStdString();
}

TEST(WithoutLandlock, GitRunsWithTheCheckAloneAndTheLogSaysSoOnce) {
  const ChildRun run = runTestInChild(QStringLiteral("WithoutLandlockChild.DISABLED_GitRunsWithTheCheckAloneAndTheLogSaysSoOnce"));
  EXPECT_TRUE(run.passed) << run.output.toStdString();
}

// Run only as a child process of the test below.
TEST(UnconfinableGitChild, DISABLED_GitThatTheKernelWillNotConfineDoesNotRunAndTheNoteWaits) {
  if (LandlockRuleset::kernelAbi() <= 0) GTEST_SKIP() << "the kernel offers no Landlock";
  // The kernel stacks at most 16 rulesets on a process: with 16 on this one
  // (allowing everything), the one for each git is refused.
  const LandlockRuleset::Built built = test::rulesetAllowingEverything();
  ASSERT_TRUE(built.ruleset) << built.problem.toStdString();
  for (int layer = 0; layer < 16; ++layer) built.ruleset->restrictThisChild();
  VaultGit::resetForTesting();
  VaultFixture vault;
  LogCapture log;
  vault.write("meetings/a.md", QByteArray("A\n"));
  commitAndWait({"meetings/a.md"}, "Note A", vault.root());
  EXPECT_TRUE(log.contains(QStringLiteral(
      "git was not started: the kernel refused to confine it (git init), and git never runs unconfined where the "
      "kernel offers confinement")))
      << log.lines().join(u'\n').toStdString();
  EXPECT_FALSE(QFileInfo::exists(vault.path(".git")));
  EXPECT_EQ(VaultGit::pendingPaths(vault.root()), QStringList{"meetings/a.md"});
}

TEST(UnconfinableGit, GitThatTheKernelWillNotConfineDoesNotRunAndTheNoteWaits) {
  const ChildRun run =
      runTestInChild(QStringLiteral("UnconfinableGitChild.DISABLED_GitThatTheKernelWillNotConfineDoesNotRunAndTheNoteWaits"));
  EXPECT_TRUE(run.passed) << run.output.toStdString();
}

}  // namespace
}  // namespace brevio
