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
#include <cstddef>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brevio {
namespace {

using namespace test;

// Every thread of this process, and all it starts, gets "no such system
// call" for Landlock, as from a kernel built without it.
bool hideLandlock() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_landlock_create_ruleset, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
}

// Run only as a child process of the test below.
TEST(WithoutLandlockChild, DISABLED_GitRunsWithTheCheckAloneAndTheLogSaysSoOnce) {
  ASSERT_TRUE(hideLandlock());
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
