#include "platform/core/FeatureSwitch.h"
#include "platform/core/ProcessRunner.h"
#include "platform/desktop/RunningInstances.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

TEST(ProcessRunner, ArgumentsReachTheProgramUntouchedByAnyShell) {
  ProcessRequest request;
  request.program = QStringLiteral("/bin/echo");
  request.arguments = {QStringLiteral("$HOME; rm -rf / `id` 'quoted'")};
  const ProcessResult result = ProcessRunner::system().run(request);
  ASSERT_TRUE(result.succeeded()) << result.errorString.toStdString();
  EXPECT_EQ(result.standardOutput, QByteArray("$HOME; rm -rf / `id` 'quoted'\n"));
}

TEST(ProcessRunner, ReportsExitCodeInputAndMissingPrograms) {
  ProcessRequest cat;
  cat.program = QStringLiteral("/bin/cat");
  cat.standardInput = "piped";
  EXPECT_EQ(ProcessRunner::system().run(cat).standardOutput, QByteArray("piped"));

  ProcessRequest failing;
  failing.program = QStringLiteral("/bin/sh");
  failing.arguments = {QStringLiteral("-c"), QStringLiteral("exit 3")};
  const ProcessResult failed = QCoro::waitFor(ProcessRunner::system().runAsync(failing));
  EXPECT_TRUE(failed.started);
  EXPECT_EQ(failed.exitCode, 3);
  EXPECT_FALSE(failed.succeeded());

  ProcessRequest missing;
  missing.program = QStringLiteral("/nonexistent/program");
  const ProcessResult notStarted = ProcessRunner::system().run(missing);
  EXPECT_FALSE(notStarted.started);
  EXPECT_FALSE(notStarted.errorString.isEmpty());
}

TEST(ProcessRunner, TimeoutKillsTheChild) {
  ProcessRequest request;
  request.program = QStringLiteral("/bin/sleep");
  // Far longer than any test may take: run() returns only because the
  // timeout ended the child.
  request.arguments = {QStringLiteral("3600")};
  request.timeout = 200ms;
  const ProcessResult result = ProcessRunner::system().run(request);
  EXPECT_TRUE(result.timedOut);
  EXPECT_FALSE(result.succeeded());
}

// A process the child leaves behind holding its start-up pipe and its
// output (as a reaper would that could not close them) keeps no run
// waiting: the run ends with its program, the output whole, though more
// than a pipe holds.
TEST(ProcessRunner, AProcessLeftHoldingTheChildsPipesKeepsNoRunWaiting) {
  int told[2];
  ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
  ProcessRequest request;
  request.program = QStringLiteral("/usr/bin/head");
  request.arguments = {QStringLiteral("-c"), QStringLiteral("300000"), QStringLiteral("/dev/zero")};
  request.timeout = 60s;
  const int tell = told[1];
  request.inChildBeforeStart = [tell] {
    const pid_t holder = ::fork();
    if (holder == 0) {
      ::sleep(200);
      ::_exit(0);
    }
    [[maybe_unused]] const auto written = ::write(tell, &holder, sizeof holder);
  };
  const ProcessResult result = ProcessRunner::system().run(request);
  pid_t holder = 0;
  ASSERT_EQ(::read(told[0], &holder, sizeof holder), static_cast<ssize_t>(sizeof holder));
  ::close(told[0]);
  ::close(told[1]);
  EXPECT_EQ(::kill(holder, 0), 0) << "the run waited for the process holding its pipes to end";
  ::kill(holder, SIGKILL);
  EXPECT_TRUE(result.started) << result.errorString.toStdString();
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardOutput.size(), 300000);
}

TEST(ProcessRunner, CleanEnvironmentDropsPrefixedVariables) {
  qputenv("GIT_DIR", "/elsewhere");
  qputenv("GIT_WORK_TREE", "/elsewhere");
  QProcessEnvironment overrides;
  overrides.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
  ProcessRequest request;
  request.program = QStringLiteral("/usr/bin/env");
  request.environment = cleanEnvironment({QStringLiteral("GIT_")}, overrides);
  const QByteArray output = ProcessRunner::system().run(request).standardOutput;
  EXPECT_FALSE(output.contains("GIT_DIR="));
  EXPECT_FALSE(output.contains("GIT_WORK_TREE="));
  EXPECT_TRUE(output.contains("GIT_TERMINAL_PROMPT=0"));
  EXPECT_TRUE(output.contains("HOME="));
  qunsetenv("GIT_DIR");
  qunsetenv("GIT_WORK_TREE");
}

TEST(RunningInstances, ListsLiveCopiesAndDeliversMessages) {
  const QString folder = test::makeTempFolder(QStringLiteral("inst"));
  RunningInstances self(folder);
  ASSERT_TRUE(self.listen());
  EXPECT_TRUE(self.otherInstances().isEmpty()) << "this process is never listed";

  // A socket file left by a process that no longer exists is cleaned away.
  QFile stale(folder + QStringLiteral("/instance-999999999"));
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  EXPECT_TRUE(self.otherInstances().isEmpty());
  EXPECT_FALSE(stale.exists());

  QSignalSpy received(&self, &RunningInstances::messageReceived);
  RunningInstances sender(folder);
  EXPECT_TRUE(sender.send(RunningInstances::currentPid(), "terminate"));
  ASSERT_TRUE(received.wait(90000));
  EXPECT_EQ(received.first().first().toByteArray(), QByteArray("terminate"));
  EXPECT_EQ(received.first().at(1).toLongLong(), RunningInstances::currentPid()) << "the message names its sender";
}

TEST(FeatureSwitch, DefaultsUnlessTheExactKeyIsInTheTable) {
  clearFeatureSwitchEntries();
  for (FeatureSwitch feature : {FeatureSwitch::LiveSpeakers, FeatureSwitch::NoteStyles, FeatureSwitch::IconMotion,
                                FeatureSwitch::PanelPlacement}) {
    EXPECT_TRUE(featureSwitch(feature, true));
    EXPECT_FALSE(featureSwitch(feature, false));
  }
  setFeatureSwitchEntry(QStringLiteral("noteStyle"), false);  // singular: not the key
  EXPECT_TRUE(featureSwitch(FeatureSwitch::NoteStyles, true));
  setFeatureSwitchEntry(QStringLiteral("noteStyles"), false);
  EXPECT_FALSE(featureSwitch(FeatureSwitch::NoteStyles, true));
  clearFeatureSwitchEntries();
}

}  // namespace
}  // namespace brevio
