// A process that ends while a keyring call is under way: the call's end
// must not touch the application or the libraries the process has already
// torn down, and the end must not wait on a keyring that never answers.

#include "platform/core/SecretStore.h"

#include "support/AwaitTask.h"
#include "support/PumpUntil.h"
#include "support/SilentKeyring.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace brevio {
namespace {

constexpr char kCaseVariable[] = "BREVIO_QUIT_KEYRING_CASE";
constexpr char kItemName[] = "Brevio-quit-test-key";
// A file the silent keyring makes once it was asked something.
constexpr char kAskedVariable[] = "BREVIO_QUIT_KEYRING_ASKED";

// Released on the keyring strand as the read starts.
QSemaphore g_readBegan;
// Released on the keyring strand once the read returned, just before the
// strand hands its result back to the caller's thread.
QSemaphore g_readEnded;

// Holds the process's end, after the application object is gone, until the
// read has ended: the keyring's answer then comes while the process tears
// itself down, as a keyring's that answers just as the user quits. Bounded
// only so that a child that never gets there still ends.
void holdTheEndUntilTheReadEnded() {
  if (!g_readEnded.tryAcquire(1, 60000)) std::fputs("the read never ended\n", stderr);
  // Handing the result back follows within this.
  QThread::msleep(300);
}

// Run by the test below, in a private session whose keyring is as the case
// says; its main returns once the read is under way.
TEST(KeyringAtQuitChild, DISABLED_EndsWhileAReadRuns) {
  std::atexit(holdTheEndUntilTheReadEnded);
  // The strands run already, as they do once the app has asked the keyring
  // anything.
  test::awaitTask(SecretStore::whenAnswered([] { return 0; }));
  // Started and left: nothing awaits it, as a launch's keyring move.
  (void)SecretStore::whenAnswered([] {
    g_readBegan.release();
    const SecretStatus status = SecretStore::shared().read(QLatin1String(kItemName)).status;
    std::fprintf(stderr, "the read ended with %s\n", qPrintable(secretStatusName(status)));
    g_readEnded.release();
    return status;
  });
  ASSERT_TRUE(g_readBegan.tryAcquire(1, 60000));
  // A keyring that never answers: the read is under way once it was asked.
  const QString asked = qEnvironmentVariable(kAskedVariable);
  if (!asked.isEmpty()) {
    ASSERT_TRUE(test::pumpUntil([&] { return QFile::exists(asked); }, 60000));
  }
}

// Owns the keyring's name on the private bus and answers nothing until it
// is ended.
TEST(KeyringAtQuitChild, DISABLED_ServeASilentKeyring) {
  test::SilentKeyring keyring;
  ASSERT_TRUE(keyring.isServing());
  std::fputs("serving\n", stdout);
  std::fflush(stdout);
  if (test::pumpUntil([&] { return keyring.callsReceived() > 0; }, 600000))
    test::putFile(qEnvironmentVariable(kAskedVariable), "asked");
  test::pumpUntil([] { return false; }, 600000);
}

struct QuitCase {
  const char* name;
  const char* start;  // shell commands run in the session before the child
  const char* end;    // how the read must end; any way where null
  bool asked;         // whether the child waits until the keyring was asked
};

const QuitCase kQuitCases[] = {
    // Answers at once with a failure: the answer comes during the end.
    {"NoKeyringOnTheBus", ":", nullptr, false},
    // Never answers: the call runs into its deadline during the end.
    {"KeyringThatNeverAnswers",
     "\"$0\" --gtest_also_run_disabled_tests --gtest_filter=KeyringAtQuitChild.DISABLED_ServeASilentKeyring & "
     "until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
     "--method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; "
     "do sleep 0.1; done",
     "the read ended with no answer in time", true},
};

TEST(KeyringAtQuit, TheProcessEndsCleanlyWhileAKeyringCallRuns) {
  if (const std::string missing = test::missingPrograms({{"dbus-run-session", "dbus"}, {"gdbus", "libglib2.0-bin"}});
      !missing.empty())
    FAIL() << missing;
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString busConfig = test::writeBareSessionBusConfig(folder.path());
  ASSERT_FALSE(busConfig.isEmpty());
  for (const QuitCase& quitCase : kQuitCases) {
    SCOPED_TRACE(quitCase.name);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kCaseVariable), QString::fromLatin1(quitCase.name));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    if (quitCase.asked)
      environment.insert(QString::fromLatin1(kAskedVariable), folder.filePath(QString::fromLatin1(quitCase.name)));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The keyring the case started in the background ends with the case:
    // `$!` names it, where sh's `$(jobs -p)` lists a subshell's jobs, none.
    const QString script = QString::fromLatin1(quitCase.start) +
                           QStringLiteral("; \"$0\" --gtest_also_run_disabled_tests "
                                          "--gtest_filter=KeyringAtQuitChild.DISABLED_EndsWhileAReadRuns; "
                                          "status=$?; [ -z \"$!\" ] || kill \"$!\" 2>/dev/null; exit $status");
    child.start(QStringLiteral("dbus-run-session"),
                {QStringLiteral("--config-file=") + busConfig, QStringLiteral("--"), QStringLiteral("sh"),
                 QStringLiteral("-c"), script, QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(child.waitForFinished(120000)) << "the private session did not finish";
    const QString output = QString::fromLocal8Bit(child.readAll());
    // A crash at the end shows as the shell's 128 + the signal's number.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("the read never ended"))) << output.toStdString();
    if (quitCase.end) {
      EXPECT_TRUE(output.contains(QLatin1String(quitCase.end))) << output.toStdString();
    }
  }
}

}  // namespace
}  // namespace brevio
