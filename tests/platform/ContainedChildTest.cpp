// The child a program is started from: it hands the program nothing of this
// process but its standard three, it writes into a pipe without SIGPIPE
// reaching this process, and the program ends when the process that started
// it dies, however it dies; all of it where close_range is refused too.

#include "platform/core/ContainedChild.h"
#include "platform/core/ProcessRunner.h"
#include "support/LandlockLayers.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brevio {
namespace {

struct Holding {
  const char* name;
  bool contained;      // started through a ContainedChild, else directly
  bool ownNamespaces;  // the reaper's own namespaces, else a subreaper
};

const Holding kHoldings[] = {{"started directly", false, false},
                             {"behind a subreaper", true, false},
                             {"in namespaces of its own", true, true}};

bool available(const Holding& holding) { return !holding.ownNamespaces || ContainedChild::namespacesAvailable(); }

ProcessRequest requestFor(const Holding& holding, const QString& program, const QStringList& arguments) {
  ProcessRequest request;
  request.program = program;
  request.arguments = arguments;
  if (!holding.contained) {
    request.inChildBeforeStart = [] {};
    return request;
  }
  ContainedChild::Plan plan;
  plan.ownNamespaces = holding.ownNamespaces;
  const auto child = std::make_shared<const ContainedChild>(std::move(plan));
  request.inChildBeforeStart = [child] { child->enterInChild(); };
  return request;
}

// The pids of the processes whose command line is exactly `command`.
QList<pid_t> processesRunning(const QByteArray& command) {
  QList<pid_t> found;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile line(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
    if (line.open(QIODevice::ReadOnly) && line.readAll() == command) found.append(entry.toInt());
  }
  return found;
}

TEST(ContainedChild, TheProgramGetsNoDescriptorOfThisProcessButItsStandardThree) {
  // Held open without close-on-exec, as a library or a careless open leaves
  // them: a file, both ends of a pipe, one at a high number.
  const int file = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(file, 0);
  const int high = ::fcntl(file, F_DUPFD, 200);
  ASSERT_GE(high, 200);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  for (const Holding& holding : kHoldings) {
    if (!available(holding)) continue;
    const ProcessResult result =
        ProcessRunner::system().run(requestFor(holding, QStringLiteral("/bin/ls"), {"-1", "/proc/self/fd"}));
    ASSERT_TRUE(result.started) << holding.name << ": " << result.errorString.toStdString();
    // 3 is the listing's own, open while ls reads the folder.
    EXPECT_EQ(QString::fromUtf8(result.standardOutput).split(u'\n', Qt::SkipEmptyParts).join(u' ').toStdString(),
              "0 1 2 3")
        << holding.name;
  }
  for (const int descriptor : {file, high, ends[0], ends[1]}) ::close(descriptor);
}

// The descriptors the reaper between this process and the program holds
// once it waits on the program: the program runs until the reaper is seen
// holding none, or for a minute; the count last seen then, -1 where the
// reaper was never seen. Judged by what the reaper comes to, not by when it
// is looked at: on a busy machine it may be seen before it has closed them.
int descriptorsOfTheReaper(const Holding& holding) {
  ProcessRequest request = requestFor(holding, QStringLiteral("/bin/sleep"), {"60"});
  request.timeout = std::chrono::seconds(60);
  int held = -1;
  request.stopWhen = [&held] {
    for (const qint64 child : test::childrenOfThisProcess()) {
      const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(child));
      if (descriptors.isReadable())
        held = static_cast<int>(descriptors.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
    }
    return held == 0;
  };
  ProcessRunner::system().run(request);
  return held;
}

// The reaper holds nothing of this process while the program runs: not the
// program's pipes, whose end is the program's, nor anything else.
TEST(ContainedChild, TheReaperKeepsNoDescriptorWhileTheProgramRuns) {
  for (const Holding& holding : kHoldings) {
    if (!holding.contained || !available(holding)) continue;
    EXPECT_EQ(descriptorsOfTheReaper(holding), 0) << holding.name;
  }
}

TEST(ContainedChild, AProgramThatClosesItsInputEarlyLeavesThisProcessAndItsSignalsAlone) {
  struct sigaction before {};
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ASSERT_EQ(::sigaction(SIGPIPE, &standard, &before), 0);
  for (const Holding& holding : kHoldings) {
    if (!available(holding)) continue;
    ProcessRequest request = requestFor(holding, QStringLiteral("/bin/true"), {});
    // Far more than a pipe holds: the writes go on after `true` has ended.
    request.standardInput = QByteArray(8 << 20, 'x');
    const ProcessResult result = ProcessRunner::system().run(request);
    EXPECT_TRUE(result.started) << holding.name;
    EXPECT_EQ(result.exitCode, 0) << holding.name;
    struct sigaction now {};
    ::sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << holding.name << ": the process's own handling of SIGPIPE was changed";
  }
  ::sigaction(SIGPIPE, &before, nullptr);
}

TEST(ContainedChild, TheProgramEndsWhenTheProcessThatStartedItIsKilled) {
  for (const Holding& holding : kHoldings) {
    if (!holding.contained || !available(holding)) continue;
    // A seconds count no other process runs with, to find the program by.
    const QString seconds = QStringLiteral("%1.%2").arg(90000 + QRandomGenerator::global()->bounded(9000)).arg(::getpid());
    const QByteArray command = QByteArrayLiteral("/bin/sleep") + '\0' + seconds.toUtf8() + '\0';
    // The app, as far as the program goes: it starts the program and waits.
    const pid_t app = ::fork();
    ASSERT_GE(app, 0);
    if (app == 0) {
      ProcessRunner::system().run(requestFor(holding, QStringLiteral("/bin/sleep"), {seconds}));
      ::_exit(0);
    }
    if (!test::pumpUntil([&] { return processesRunning(command).size() == 1; }, 60000)) {
      ::kill(app, SIGKILL);
      ::waitpid(app, nullptr, 0);
      FAIL() << holding.name << ": the program did not start";
    }
    const pid_t program = processesRunning(command).first();
    // Readable once the program has ended.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, program, 0));
    ASSERT_GE(ended, 0);
    ::kill(app, SIGKILL);
    int status = 0;
    ::waitpid(app, &status, 0);
    pollfd watched{ended, POLLIN, 0};
    EXPECT_EQ(::poll(&watched, 1, 60000), 1) << holding.name << ": the program outlived the process that started it";
    // Through the pidfd: never a process that took the pid over since.
    ::syscall(SYS_pidfd_send_signal, ended, SIGKILL, nullptr, 0);
    ::close(ended);
  }
}

// Where close_range is refused (a container's seccomp profile answers EPERM,
// a kernel before 5.9 ENOSYS), the child and its reaper close what they must
// not keep one by one: the program still gets only its standard three, and
// an output larger than a pipe holds comes whole, in every form. Only what
// is open is touched: a call on a number nothing holds kills the process.
TEST(ContainedChildWithoutCloseRange, DISABLED_ClosesWhatItMustNotKeep) {
  ASSERT_TRUE(test::refuseSystemCall(SYS_close_range, qEnvironmentVariableIntValue("BREVIO_TEST_CLOSE_RANGE_ERRNO")));
  ASSERT_TRUE(test::killOnDescriptorCallsFrom(1000));
  const int file = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(file, 0);
  const int high = ::fcntl(file, F_DUPFD, 200);
  ASSERT_GE(high, 200);
  for (const Holding& holding : kHoldings) {
    if (!available(holding)) continue;
    ProcessRequest listing = requestFor(holding, QStringLiteral("/bin/ls"), {"-1", "/proc/self/fd"});
    listing.timeout = std::chrono::seconds(60);
    const ProcessResult listed = ProcessRunner::system().run(listing);
    ASSERT_TRUE(listed.started) << holding.name << ": " << listed.errorString.toStdString();
    EXPECT_EQ(QString::fromUtf8(listed.standardOutput).split(u'\n', Qt::SkipEmptyParts).join(u' ').toStdString(),
              "0 1 2 3")
        << holding.name;
    ProcessRequest large = requestFor(holding, QStringLiteral("/usr/bin/head"), {"-c", "300000", "/dev/zero"});
    large.timeout = std::chrono::seconds(60);
    const ProcessResult result = ProcessRunner::system().run(large);
    EXPECT_TRUE(result.started) << holding.name << ": " << result.errorString.toStdString();
    EXPECT_FALSE(result.timedOut) << holding.name;
    EXPECT_EQ(result.exitCode, 0) << holding.name;
    EXPECT_EQ(result.standardOutput.size(), 300000) << holding.name;
    if (holding.contained) {
      EXPECT_EQ(descriptorsOfTheReaper(holding), 0) << holding.name;
    }
  }
  ::close(high);
  ::close(file);
}

class CloseRangeRefused : public ::testing::TestWithParam<std::pair<const char*, int>> {};

TEST_P(CloseRangeRefused, TheProgramGetsOnlyItsOwnAndItsOutputComesWhole) {
  const test::ChildRun run = test::runTestInChild(QStringLiteral("ContainedChildWithoutCloseRange.DISABLED_ClosesWhatItMustNotKeep"),
                                                  {QStringLiteral("BREVIO_TEST_CLOSE_RANGE_ERRNO=%1").arg(GetParam().second)});
  EXPECT_TRUE(run.passed) << run.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Answers, CloseRangeRefused,
                         ::testing::Values(std::pair{"EPERM", EPERM}, std::pair{"ENOSYS", ENOSYS}),
                         [](const ::testing::TestParamInfo<std::pair<const char*, int>>& row) {
                           return std::string(row.param.first);
                         });

}  // namespace
}  // namespace brevio
