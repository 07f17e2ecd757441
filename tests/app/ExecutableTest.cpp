// Runs the real executable: the launch modes and the single-instance rule.

#include "support/OutsideRefused.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace brevio
