// A run whose namespaces could not be set up although the probe's were runs
// again in the next form, for itself only: where the probe, made again, still
// sets them up (a settings file was replaced in two steps just then), the
// runs after it have their namespaces again; only where the probe now fails
// too are they given up until the app quits, said once in the log.

#include "GitFixtures.h"

#include "platform/core/ContainedChild.h"
#include "platform/core/Log.h"
#include "support/TestSupport.h"
#include "vault/VaultGit.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include <unistd.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;
using namespace test;
using Step = ContainedChild::Step;

// The form git ran in, as the kernel shows it: the user namespace of the
// process between this one and git, looked at while git runs (the run asks
// its stopWhen then). The last look counts: a reaper that sets up
// namespaces of its own is in this process's until it has.
class FormSeen {
 public:
  enum class Form { unseen, ownNamespaces, thisProcessNamespaces };

  std::function<bool()> lookWhileItRuns() {
    return [this] {
      look();
      return false;
    };
  }
  Form form() const { return m_form; }

 private:
  // "user:[<inode>]", or empty for a process that ended.
  static QByteArray userNamespaceOf(const QByteArray& process) {
    char target[64];
    const ssize_t length = ::readlink(("/proc/" + process + "/ns/user").constData(), target, sizeof target);
    return length > 0 ? QByteArray(target, length) : QByteArray();
  }

  void look() {
    const QByteArray ours = userNamespaceOf("self");
    for (const qint64 child : childrenOfThisProcess()) {
      const QByteArray theirs = userNamespaceOf(QByteArray::number(child));
      if (theirs.isEmpty()) continue;
      m_form = theirs == ours ? Form::thisProcessNamespaces : Form::ownNamespaces;
    }
  }
  Form m_form = Form::unseen;
};

// A command git spends a while on, its input far larger than a pipe holds,
// so that the run is looked at after git started.
VaultGit::RunResult hashMuch(const QString& vault, FormSeen& seen) {
  return VaultGit::run({"hash-object", "--stdin"}, vault, 120s, seen.lookWhileItRuns(), nullptr,
                       QByteArray(64 << 20, 'n'));
}

constexpr char kForOneRun[] = "git's user namespace could not be set up for one run in the notes folder";
constexpr char kGivenUp[] = "Tavlin can make no user namespace for git here";

bool namespacesUsableHere() {
  // Made before a test hook could touch it, as at a launch.
  return ContainedChild::namespacesAvailable();
}

// Run only as child processes of the tests below.
TEST(NamespaceSetUpFailureChild, DISABLED_ABindTargetMissingOnceCostsThatRunItsNamespacesOnly) {
  ASSERT_TRUE(namespacesUsableHere());
  VaultGit::resetForTesting();
  const QString vault = committedRepository(makeTempFolder(QStringLiteral("vault")) + QStringLiteral("/notes"));
  ASSERT_TRUE(QFileInfo::exists(vault + QStringLiteral("/.git/config")));
  LogCapture log;
  ContainedChild::loseNextBindTargetForTesting();
  FormSeen first;
  const VaultGit::RunResult missed = hashMuch(vault, first);
  const std::string said = log.lines().join(u'\n').toStdString();
  EXPECT_TRUE(missed.ok) << missed.output.toStdString() << said;
  EXPECT_EQ(first.form(), FormSeen::Form::thisProcessNamespaces) << said;
  for (int later = 0; later < 2; ++later) {
    FormSeen seen;
    const VaultGit::RunResult result = hashMuch(vault, seen);
    EXPECT_TRUE(result.ok) << result.output.toStdString();
    EXPECT_EQ(seen.form(), FormSeen::Form::ownNamespaces) << "run " << later + 2 << "\n" << said;
  }
  EXPECT_EQ(log.lines().filter(QLatin1String(kForOneRun)).size(), 1) << said;
  EXPECT_TRUE(log.lines().filter(QLatin1String(kGivenUp)).isEmpty()) << said;
}

TEST(NamespaceSetUpFailureChild, DISABLED_ASetUpThatTheProbeNoLongerPassesEitherGivesTheFormUp) {
  ASSERT_TRUE(namespacesUsableHere());
  VaultGit::resetForTesting();
  const QString vault = committedRepository(makeTempFolder(QStringLiteral("vault")) + QStringLiteral("/notes"));
  LogCapture log;
  // From now on the kernel refuses the bind, to the run and the probe alike.
  ContainedChild::refuseStepForTesting(Step::bind);
  for (int run = 0; run < 3; ++run) {
    FormSeen seen;
    const VaultGit::RunResult result = hashMuch(vault, seen);
    EXPECT_TRUE(result.ok) << "run " << run + 1 << ": " << result.output.toStdString();
    EXPECT_EQ(seen.form(), FormSeen::Form::thisProcessNamespaces) << "run " << run + 1;
  }
  const std::string said = log.lines().join(u'\n').toStdString();
  const QStringList givenUp = log.lines().filter(QLatin1String(kGivenUp));
  ASSERT_EQ(givenUp.size(), 1) << said;
  EXPECT_TRUE(givenUp.first().contains(QStringLiteral("the kernel refused to show a file in place of another in them"))) << said;
  EXPECT_TRUE(log.lines().filter(QLatin1String(kForOneRun)).isEmpty()) << said;
  ContainedChild::refuseStepForTesting(Step::none);
}

class NamespaceSetUpFailure : public ::testing::TestWithParam<const char*> {};

TEST_P(NamespaceSetUpFailure, TheRunGoesOnInTheNextForm) {
  if (!namespacesUsableHere()) GTEST_SKIP() << "the kernel refuses this user the namespaces, so no set-up of them can fail";
  const ChildRun run = runTestInChild(QStringLiteral("NamespaceSetUpFailureChild.DISABLED_") + GetParam());
  EXPECT_TRUE(run.passed) << run.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, NamespaceSetUpFailure,
                         ::testing::Values("ABindTargetMissingOnceCostsThatRunItsNamespacesOnly",
                                           "ASetUpThatTheProbeNoLongerPassesEitherGivesTheFormUp"),
                         [](const ::testing::TestParamInfo<const char*>& row) { return std::string(row.param); });

}  // namespace
}  // namespace brevio
