// Runs the real executable: the launch modes and the single-instance rule.

#include "support/OutsideRefused.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>

namespace brevio {
namespace {

QProcessEnvironment withoutDisplay() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
  return environment;
}

struct RunOutcome {
  int exitCode;
  QByteArray out, err;
};

RunOutcome runTavlin(const QStringList& arguments, const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(TAVLIN_EXECUTABLE), arguments);
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(20000));
  return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

TEST(Executable, AgentServerModeNeedsNoDisplayAndSaysWhenItIsMissing) {
  const RunOutcome run = runTavlin({QStringLiteral("--selftest"), QStringLiteral("migration"), QStringLiteral("--mcp")},
                            withoutDisplay());
  // "--mcp" wins over the self-test: the server starts without a display and
  // ends cleanly when its input closes.
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_FALSE(run.out.contains("migration selftest")) << run.out.toStdString();
  EXPECT_FALSE(run.err.contains("could not connect to display")) << run.err.toStdString();
}

TEST(Executable, SelfTestModeEndsWithItsOwnStatus) {
  const RunOutcome run = runTavlin({QStringLiteral("--selftest"), QStringLiteral("migration")}, withoutDisplay());
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_TRUE(run.out.contains("migration selftest: PASS")) << run.out.toStdString();
}

// A home of its own whose settings name a model hub where nothing listens:
// the copies download nothing, and the proxy variables this process set
// refuse every host outside this machine to them anyway.
QProcessEnvironment sealedHome(const QString& home) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("HOME"), home);
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
  environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
  environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
  test::refuseHostsOutsideThisMachine(environment);
  test::putFile(home + QStringLiteral("/.config/Brevio/defaults.json"),
                  QJsonDocument(QJsonObject{{QStringLiteral("modelHubBaseURL"), QString::fromLatin1(test::kClosedModelHub)}})
                      .toJson());
  return environment;
}

TEST(Executable, SecondCopyMakesTheFirstQuit) {
  const QString home = test::makeTempFolder(QStringLiteral("executable-home"));
  const QProcessEnvironment environment = sealedHome(home);

  QProcess first;
  first.setProcessEnvironment(environment);
  first.start(QStringLiteral(TAVLIN_EXECUTABLE), QStringList{});
  ASSERT_TRUE(first.waitForStarted(10000));
  // The first copy is reachable once its instance socket exists.
  const QString socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/Brevio/instance-") +
                         QString::number(first.processId());
  for (int i = 0; i < 200 && !QFileInfo::exists(socket); ++i) first.waitForFinished(100);
  ASSERT_TRUE(QFileInfo::exists(socket));
  EXPECT_FALSE(first.waitForFinished(1000)) << "the application stays up until asked to quit";

  QProcess second;
  second.setProcessEnvironment(environment);
  second.start(QStringLiteral(TAVLIN_EXECUTABLE), QStringList{});
  ASSERT_TRUE(second.waitForStarted(10000));

  EXPECT_TRUE(first.waitForFinished(15000)) << "the older copy quits when the newer one starts";
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.state(), QProcess::Running);

  second.terminate();  // SIGTERM goes through the normal quit path
  EXPECT_TRUE(second.waitForFinished(15000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
}

// A copy run on a terminal, as a user starts it from one, so that it logs to
// its output; `script` stands between, so the copy's own identifier is the
// one its new instance socket names.
struct CopyOnATerminal {
  QProcess terminal;
  qint64 pid = 0;
  QString log;

  bool start(const QProcessEnvironment& environment) {
    const QDir sockets(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/Brevio"));
    const QStringList before = sockets.entryList({QStringLiteral("instance-*")}, QDir::System | QDir::Files);
    terminal.setProcessEnvironment(environment);
    terminal.setProcessChannelMode(QProcess::MergedChannels);
    terminal.start(QStringLiteral("script"), {QStringLiteral("-qfec"), QStringLiteral("exec " TAVLIN_EXECUTABLE),
                                              QStringLiteral("/dev/null")});
    if (!terminal.waitForStarted(10000)) return false;
    for (int i = 0; i < 300 && pid == 0 && terminal.state() == QProcess::Running; ++i) {
      for (const QString& name : sockets.entryList({QStringLiteral("instance-*")}, QDir::System | QDir::Files))
        if (!before.contains(name)) pid = name.mid(9).toLongLong();
      if (pid == 0) terminal.waitForFinished(100);
    }
    return pid > 0;
  }
  // Reads the log until it holds `text`, or the copy ends, or a minute went by.
  bool waitForLog(const QString& text) {
    for (int i = 0; i < 600 && !log.contains(text); ++i) {
      terminal.waitForReadyRead(100);
      log += QString::fromLocal8Bit(terminal.readAll());
    }
    return log.contains(text);
  }
};

// Two homes, one desktop session: a copy started for another home keeps
// other notes and leaves this one running. Each copy that ends says who
// ended it: the newer copy of its own home, a signal and its sender.
TEST(Executable, ACopyForAnotherHomeLeavesTheFirstRunningAndEachQuitNamesWhoAsked) {
  const QProcessEnvironment home = sealedHome(test::makeTempFolder(QStringLiteral("executable-home")));
  CopyOnATerminal first;
  ASSERT_TRUE(first.start(home));
  CopyOnATerminal other;
  ASSERT_TRUE(other.start(sealedHome(test::makeTempFolder(QStringLiteral("executable-other-home")))));
  EXPECT_TRUE(first.waitForLog(QStringLiteral("a terminate message from process %1 (").arg(other.pid)))
      << first.log.toStdString();
  EXPECT_TRUE(first.waitForLog(QStringLiteral("is ignored: that copy keeps another data folder")))
      << first.log.toStdString();
  EXPECT_EQ(first.terminal.state(), QProcess::Running);
  EXPECT_EQ(other.terminal.state(), QProcess::Running);

  CopyOnATerminal newer;
  ASSERT_TRUE(newer.start(home));
  EXPECT_TRUE(first.waitForLog(QStringLiteral("quit: a terminate message from process %1 (").arg(newer.pid)))
      << first.log.toStdString();
  EXPECT_TRUE(first.terminal.waitForFinished(15000));

  for (CopyOnATerminal* copy : {&newer, &other}) {
    ASSERT_EQ(::kill(pid_t(copy->pid), SIGTERM), 0);
    EXPECT_TRUE(copy->waitForLog(QStringLiteral("quit: SIGTERM from process %1 (").arg(QCoreApplication::applicationPid())))
        << copy->log.toStdString();
    EXPECT_TRUE(copy->terminal.waitForFinished(15000));
    EXPECT_EQ(copy->terminal.exitCode(), 0);
  }
}

}  // namespace
}  // namespace brevio
