#include "app/FatalSignalHandler.h"
#include "app/UnixSignals.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <atomic>
#include <csignal>
#include <thread>
#include <vector>
#include <unistd.h>

namespace brevio {
namespace {

constexpr char kFolderVariable[] = "BREVIO_TEST_CRASH_FOLDER";

volatile bool g_keepRecursing = true;

[[gnu::noinline]] int recurse(int depth) {
  volatile char frame[4096];
  frame[0] = char(depth);
  if (!g_keepRecursing) return frame[0];
  return recurse(depth + 1) + frame[0];
}

// Run only as child processes of the tests below.
TEST(FatalSignalChild, DISABLED_Segfault) {
  installFatalSignalHandler(qEnvironmentVariable(kFolderVariable));
  ::raise(SIGSEGV);
}

// Threads that fault together, as a product's workers do on one bad buffer.
TEST(FatalSignalChild, DISABLED_ManyThreadsFaultAtOnce) {
  installFatalSignalHandler(qEnvironmentVariable(kFolderVariable));
  std::atomic<int> ready = 0;
  constexpr int kThreads = 12;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&ready] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      ::raise(SIGSEGV);
    });
  for (std::thread& thread : threads) thread.join();
}

TEST(FatalSignalChild, DISABLED_StackOverflow) {
  installFatalSignalHandler(qEnvironmentVariable(kFolderVariable));
  EXPECT_NE(recurse(0), 0);
}

TEST(FatalSignalHandler, ACrashedProcessLeavesItsLogAndAStackOverflowToo) {
  for (const QString& test : {QStringLiteral("FatalSignalChild.DISABLED_Segfault"),
                              QStringLiteral("FatalSignalChild.DISABLED_ManyThreadsFaultAtOnce"),
                              QStringLiteral("FatalSignalChild.DISABLED_StackOverflow")}) {
    const QString folder = test::makeTempFolder(QStringLiteral("crash-logs"));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kFolderVariable), folder);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + test});
    ASSERT_TRUE(child.waitForStarted());
    const qint64 pid = child.processId();
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << test.toStdString();

    const QStringList logs = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(logs.size(), 1) << test.toStdString() << ": " << logs.join(u' ').toStdString();
    EXPECT_TRUE(logs.first().startsWith(QStringLiteral("Tavlin-")));
    EXPECT_TRUE(logs.first().endsWith(QStringLiteral("-%1.ips").arg(pid))) << logs.first().toStdString();
    QFile log(folder + QLatin1Char('/') + logs.first());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QJsonObject header = QJsonDocument::fromJson(log.readLine()).object();
    EXPECT_EQ(header.value(QStringLiteral("signal")).toInt(), SIGSEGV) << test.toStdString();
    EXPECT_EQ(header.value(QStringLiteral("pid")).toInteger(), pid);
    EXPECT_FALSE(log.readAll().trimmed().isEmpty()) << "the stack follows the header";
  }
}

TEST(FatalSignalHandler, EmptyPartialLogsOfEndedProcessesAreDeletedAndCutOnesKept) {
  const QString folder = test::makeTempFolder(QStringLiteral("crash-logs"));
  QProcess running;
  running.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
  ASSERT_TRUE(running.waitForStarted());
  QProcess ended;
  ended.start(QStringLiteral("/bin/true"), QStringList{});
  ASSERT_TRUE(ended.waitForFinished());
  const auto plant = [&folder](const QString& name, const QByteArray& content = {}) {
    QFile file(folder + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  };
  const QString live = QStringLiteral("Tavlin-1-%1.ips.partial").arg(running.processId());
  const QString dead = QStringLiteral("Tavlin-1-%1.ips.partial").arg(ended.processId());
  // What a log cut short by a second fault holds: its header, part of a stack.
  const QString cut = QStringLiteral("Tavlin-2-%1.ips.partial").arg(ended.processId());
  plant(live);
  plant(dead);
  plant(cut, QByteArrayLiteral("{\"bundleID\":\"in.corvellan.Brevio\",\"signal\":11}\n./tavlin(+0x1"));
  plant(QStringLiteral("Tavlin-garbled.ips.partial"));
  installFatalSignalHandler(folder);
  uninstallFatalSignalHandler();
  running.kill();
  running.waitForFinished();
  EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{live, QStringLiteral("Tavlin-2-%1.ips").arg(ended.processId())}));
}

TEST(UnixSignals, TheHandlerLeavesErrnoAsItFoundIt) {
  errno = EINTR;
  writeSignalRecord(-1, SignalRecord{SIGTERM, 1, 1});  // the write itself fails with EBADF
  EXPECT_EQ(errno, EINTR);
}

}  // namespace
}  // namespace brevio
