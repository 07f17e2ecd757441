#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QUuid>

#include <csignal>
#include <sys/resource.h>

namespace brevio::test {

QString testHome() { return qEnvironmentVariable("HOME"); }

QString makeTempFolder(const QString& hint) {
  const QString path = testHome() + QStringLiteral("/tmp/") + hint + QLatin1Char('-') +
                       QUuid::createUuid().toString(QUuid::Id128).left(12);
  QDir().mkpath(path);
  return path;
}

ChildRun runTestInChild(const QString& testName, const QStringList& environment) {
  QProcess child;
  QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
  for (const QString& entry : environment) variables.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
  child.setProcessEnvironment(variables);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + testName});
  const bool finished = child.waitForFinished(120000);
  ChildRun run;
  run.output = QString::fromLocal8Bit(child.readAll());
  run.passed = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
               run.output.contains(QStringLiteral("[  PASSED  ] 1 test"));
  return run;
}

void limitFileSizeTo(long long bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = rlim_t(bytes);
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace brevio::test
