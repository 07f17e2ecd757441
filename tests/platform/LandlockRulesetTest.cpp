#include "platform/core/ElfInterpreter.h"
#include "platform/core/LandlockRuleset.h"
#include "platform/core/ProcessRunner.h"
#include "support/LandlockLayers.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace brevio {
namespace {

TEST(LandlockRuleset, AConfinedChildRunsReadsAndWritesOnlyWhereItMay) {
  if (LandlockRuleset::kernelAbi() <= 0) GTEST_SKIP() << "the kernel offers no Landlock";
  const QString allowed = test::makeTempFolder(QStringLiteral("allowed"));
  const QString denied = test::makeTempFolder(QStringLiteral("denied"));
  ConfinementRules rules;
  rules.executables << QStringLiteral("/bin/sh") << *elfInterpreter(QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath());
  rules.readable << QStringLiteral("/usr") << QStringLiteral("/lib") << QStringLiteral("/lib64") << QStringLiteral("/etc");
  rules.writable << allowed;
  ASSERT_TRUE(QDir().mkpath(denied));
  QFile secret(denied + "/secret");
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.write("secret\n");
  secret.close();
  const LandlockRuleset::Built built = LandlockRuleset::build(rules);
  ASSERT_TRUE(built.ruleset) << built.problem.toStdString();
  const auto ruleset = built.ruleset;
  ProcessRequest request;
  request.program = QStringLiteral("/bin/sh");
  request.arguments = {"-c", "echo here > '" + allowed + "/a'; echo there > '" + denied + "/b'; /usr/bin/touch '" + allowed +
                                 "/c'; read line < /etc/passwd && echo read; read line < '" + denied + "/secret' && echo $line"};
  request.inChildBeforeStart = [ruleset] { ruleset->restrictThisChild(); };
  const ProcessResult result = ProcessRunner::system().run(request);
  ASSERT_TRUE(result.started);
  EXPECT_TRUE(QFile::exists(allowed + "/a"));
  EXPECT_FALSE(QFile::exists(denied + "/b"));
  EXPECT_FALSE(QFile::exists(allowed + "/c"));
  EXPECT_TRUE(result.standardError.contains("Permission denied")) << result.standardError.toStdString();
  EXPECT_EQ(result.standardOutput, QByteArray("read\n"));
}

TEST(LandlockRuleset, AChildTheKernelWillNotConfineExitsWithoutGoingOn) {
  if (LandlockRuleset::kernelAbi() <= 0) GTEST_SKIP() << "the kernel offers no Landlock";
  const LandlockRuleset::Built built = test::rulesetAllowingEverything();
  ASSERT_TRUE(built.ruleset) << built.problem.toStdString();
  // The kernel stacks at most 16 rulesets on a process: the 17th is refused.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int layer = 0; layer < 17; ++layer) built.ruleset->restrictThisChild();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), LandlockRuleset::kRestrictionFailedExitCode);
}

TEST(ElfInterpreter, NamesTheLoaderOfADynamicProgramAndNoneForAScript) {
  const auto loader = elfInterpreter(QStringLiteral("/usr/bin/git"));
  ASSERT_TRUE(loader);
  EXPECT_TRUE(loader->contains(QStringLiteral("ld-linux"))) << loader->toStdString();
  EXPECT_TRUE(QFileInfo::exists(*loader));
  const QString script = test::makeTempFolder(QStringLiteral("script")) + QStringLiteral("/run");
  QFile file(script);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("#!/bin/sh\necho hi\n");
  file.close();
  EXPECT_FALSE(elfInterpreter(script));
  EXPECT_FALSE(elfInterpreter(QStringLiteral("/nonexistent/program")));
}

}  // namespace
}  // namespace brevio
