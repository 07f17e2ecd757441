#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace brevio::test {

QString testHome() { return qEnvironmentVariable("HOME"); }

void removeFolder(const QString& path) {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), ignored);
}

bool putFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QDateTime earlierToday(double share) {
  const QDateTime now = QDateTime::currentDateTime();
  const QDateTime midnight = now.date().startOfDay();
  return midnight.addMSecs(static_cast<qint64>(share * static_cast<double>(midnight.msecsTo(now))));
}

QString makeTempFolder(const QString& hint) {
  const QString path = testHome() + QStringLiteral("/tmp/") + hint + QLatin1Char('-') +
                       QUuid::createUuid().toString(QUuid::Id128).left(12);
  QDir().mkpath(path);
  return path;
}

namespace {

ChildRun runChild(const QStringList& launcher, const QString& testName, const QStringList& environment) {
  QProcess child;
  QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
  for (const QString& entry : environment) variables.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
  child.setProcessEnvironment(variables);
  child.setProcessChannelMode(QProcess::MergedChannels);
  QStringList command = launcher;
  command << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_also_run_disabled_tests")
          << QStringLiteral("--gtest_filter=") + testName;
  child.start(command.takeFirst(), command);
  const bool finished = child.waitForFinished(120000);
  ChildRun run;
  run.output = QString::fromLocal8Bit(child.readAll());
  run.passed = finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
               run.output.contains(QStringLiteral("[  PASSED  ] 1 test"));
  if (!run.passed)
    run.output += QStringLiteral("\n(the child %1, exit code %2)")
                      .arg(!finished ? QStringLiteral("did not finish")
                           : child.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed")
                                                                        : QStringLiteral("ended"))
                      .arg(child.exitCode());
  return run;
}

}  // namespace

ChildRun runTestInChild(const QString& testName, const QStringList& environment) {
  return runChild({}, testName, environment);
}

ChildRun runTestInPrivateSession(const QString& testName, const QStringList& environment) {
  QStringList variables = environment;
  variables << QString::fromLatin1(kSkipExitHandlers) + QStringLiteral("=1");
  return runChild({QStringLiteral("dbus-run-session"), QStringLiteral("--")}, testName, variables);
}

void expectPassesInPrivateSession(const QString& testName) {
  if (const std::string missing = missingPrograms({{"dbus-run-session", "dbus"}}); !missing.empty()) FAIL() << missing;
  const ChildRun run = runTestInPrivateSession(testName);
  EXPECT_TRUE(run.passed) << run.output.toStdString();
}

QString writeBareSessionBusConfig(const QString& folder) {
  const QString path = folder + QStringLiteral("/bus.conf");
  const QByteArray config = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=)" + QFile::encodeName(folder) +
                            R"(</listen>
<policy context="default"><allow send_destination="*"/><allow receive_sender="*"/><allow own="*"/></policy></busconfig>
)";
  return putFile(path, config) ? path : QString();
}

void limitFileSizeTo(long long bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = rlim_t(bytes);
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

std::string missingPrograms(std::initializer_list<NeededProgram> programs) {
  QStringList missing;
  for (const NeededProgram& needed : programs) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(needed.program)).isEmpty())
      missing << QStringLiteral("%1 (Debian package %2)").arg(QString::fromLatin1(needed.program), QString::fromLatin1(needed.package));
  }
  if (missing.isEmpty()) return {};
  return QStringLiteral("This test runs %1, which is not installed: ./scripts/test installs the packages listed in "
                        "scripts/packages/.")
      .arg(missing.join(QStringLiteral(", ")))
      .toStdString();
}

namespace {

struct ProcessStat {
  QString name;
  qint64 parent = -1;
};

ProcessStat statOf(const QString& pid) {
  QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
  if (!stat.open(QIODevice::ReadOnly)) return {};
  // "<pid> (<name>) <state> <parent> ...": the name may hold blanks and parentheses.
  const QString line = QString::fromUtf8(stat.readAll());
  const qsizetype open = line.indexOf(u'(');
  const qsizetype close = line.lastIndexOf(u')');
  if (open < 0 || close < open) return {};
  return {line.mid(open + 1, close - open - 1), line.mid(close + 2).split(u' ').value(1).toLongLong()};
}

}  // namespace

QList<qint64> childProcessesNamed(qint64 parent, const QString& name) {
  QList<qint64> found;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    const ProcessStat process = statOf(entry);
    if (process.name != name || process.parent <= 0) continue;
    const ProcessStat between = process.parent == parent ? ProcessStat{} : statOf(QString::number(process.parent));
    if (process.parent == parent || (between.parent == parent && between.name != name)) found.append(entry.toLongLong());
  }
  return found;
}

QList<qint64> childrenOfThisProcess() {
  QList<qint64> found;
  for (const QString& thread : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile children(QStringLiteral("/proc/self/task/%1/children").arg(thread));
    if (!children.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& child : children.readAll().split(' ')) {
      if (const qint64 id = child.trimmed().toLongLong(); id > 0) found.append(id);
    }
  }
  return found;
}

bool descendsFrom(qint64 process, qint64 ancestor) {
  for (qint64 parent = statOf(QString::number(process)).parent; parent > 0;
       parent = statOf(QString::number(parent)).parent) {
    if (parent == ancestor) return true;
  }
  return false;
}

namespace {

constexpr uid_t kNobody = 65534;

}  // namespace

bool dropToAnOrdinaryUser() {
  if (::geteuid() != 0) return true;
  if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
      ::setresuid(kNobody, kNobody, kNobody) != 0) {
    return false;
  }
  // The kernel makes a process that changed its ids undumpable, which makes
  // its /proc files root's: a user's own process is dumpable.
  return ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) == 0 && ::geteuid() == kNobody;
}

bool becomeAnOrdinaryUser() {
  if (::geteuid() != 0) return true;
  const QString home = QStringLiteral("/tmp/brevio-user-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
  if (!QDir().mkpath(home) || ::chown(QFile::encodeName(home).constData(), kNobody, kNobody) != 0 ||
      !QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
    return false;
  }
  if (!dropToAnOrdinaryUser()) return false;
  // The home is the user's now and goes with the process: each left behind
  // held the case's repositories, and a day of runs filled the disk.
  static QString madeHome;
  madeHome = home;
  std::atexit([] { QDir(madeHome).removeRecursively(); });
  const auto set = [](const char* name, const QString& value) {
    QDir().mkpath(value);
    qputenv(name, QFile::encodeName(value));
  };
  set("HOME", home);
  set("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
  set("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
  set("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
  set("XDG_RUNTIME_DIR", home + QStringLiteral("/run"));
  set("TMPDIR", home + QStringLiteral("/tmp"));
  return ::geteuid() == kNobody;
}

}  // namespace brevio::test
