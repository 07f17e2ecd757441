// The child a program is started from: it hands the program nothing of this
// process but its standard three, it writes into a pipe without SIGPIPE
// reaching this process, and the program ends when the process that started
// it dies, however it dies.

#include "platform/core/ContainedChild.h"
#include "platform/core/ProcessRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

#include <fcntl.h>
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

// Waits, for a minute at most, until `done` holds.
bool eventually(const std::function<bool()>& done) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > 60000) return false;
    QThread::msleep(20);
  }
  return true;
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
    const bool started = eventually([&] { return !processesRunning(command).isEmpty(); });
    ::kill(app, SIGKILL);
    int status = 0;
    ::waitpid(app, &status, 0);
    EXPECT_TRUE(started) << holding.name;
    EXPECT_TRUE(eventually([&] { return processesRunning(command).isEmpty(); }))
        << holding.name << ": the program outlived the process that started it";
    for (const pid_t left : processesRunning(command)) ::kill(left, SIGKILL);
  }
}

}  // namespace
}  // namespace brevio
