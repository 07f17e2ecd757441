#include "platform/core/SecretStore.h"

#include "support/AwaitTask.h"
#include "support/PumpUntil.h"
#include "support/SilentKeyring.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(InMemorySecretStore, StoresReplacesAndRemovesItems) {
  InMemorySecretStore store;
  EXPECT_EQ(store.read(QStringLiteral("a")).status, SecretStatus::NotFound);
  EXPECT_EQ(store.write(QStringLiteral("a"), "one"), SecretStatus::Ok);
  EXPECT_EQ(store.write(QStringLiteral("a"), "two"), SecretStatus::Ok);
  EXPECT_EQ(store.itemCount(), 1);
  EXPECT_EQ(store.read(QStringLiteral("a")).data, QByteArray("two"));
  EXPECT_EQ(store.remove(QStringLiteral("a")), SecretStatus::Ok);
  EXPECT_EQ(store.remove(QStringLiteral("a")), SecretStatus::NotFound);
}

TEST(InMemorySecretStore, ScriptedFailures) {
  InMemorySecretStore store;
  store.write(QStringLiteral("a"), "x");
  store.failReads(QStringLiteral("a"), SecretStatus::Denied);
  EXPECT_EQ(store.read(QStringLiteral("a")).status, SecretStatus::Denied);
  store.failReads(QStringLiteral("a"), SecretStatus::Ok);
  EXPECT_EQ(store.read(QStringLiteral("a")).status, SecretStatus::Ok);
  store.failWrites(SecretStatus::NoBackend);
  EXPECT_EQ(store.write(QStringLiteral("b"), "y"), SecretStatus::NoBackend);
  EXPECT_FALSE(store.peek(QStringLiteral("b")));
}

TEST(SecretStoreShared, CanBeReplacedForTests) {
  {
    ScopedInMemorySecretStore scoped;
    EXPECT_EQ(&SecretStore::shared(), &scoped.store);
  }
  EXPECT_NE(dynamic_cast<KeyringSecretStore*>(&SecretStore::shared()), nullptr);
}

TEST(SecretStoreShared, CallsHandedToTheStrandNeverRunOnTheCallersThread) {
  ScopedInMemorySecretStore scoped;
  scoped->answerAsAKeyringWould();
  const QThread* interface = QThread::currentThread();
  const bool stored = test::awaitTask(SecretStore::whenAnswered(
      [] { return SecretStore::shared().write(QStringLiteral("k"), QByteArrayLiteral("v")) == SecretStatus::Ok; }));
  const QByteArray read =
      test::awaitTask(SecretStore::whenAnswered([] { return SecretStore::shared().read(QStringLiteral("k")).data; }));
  EXPECT_TRUE(stored);
  EXPECT_EQ(read, QByteArrayLiteral("v"));
  EXPECT_TRUE(scoped->callsMadeOn(interface).isEmpty());

  (void)SecretStore::shared().remove(QStringLiteral("k"));
  EXPECT_EQ(scoped->callsMadeOn(interface), QStringList{QStringLiteral("remove k")});
}

// Runs inside a private D-Bus session with an unlocked gnome-keyring (started
// by the test below); skipped anywhere else.
TEST(SecretStoreKeyring, InsidePrivateSession) {
  if (qEnvironmentVariable("BREVIO_KEYRING_CHILD") != QLatin1String("1"))
    GTEST_SKIP() << "runs only inside the private keyring session";
  KeyringSecretStore store;
  const QString name = QStringLiteral("Brevio-test-key");
  // Work queued to the caller's thread waits until the call is over.
  bool reentered = false;
  QTimer::singleShot(0, [&reentered] { reentered = true; });
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&reentered] { reentered = true; }, Qt::QueuedConnection);
  EXPECT_EQ(store.read(name).status, SecretStatus::NotFound);
  ASSERT_EQ(store.write(name, QByteArray("sk-zero")), SecretStatus::Ok);
  EXPECT_FALSE(reentered);
  QCoreApplication::processEvents();
  EXPECT_TRUE(reentered);
  ASSERT_EQ(store.write(name, QByteArray("sk-first")), SecretStatus::Ok);
  ASSERT_EQ(store.write(name, QByteArray("sk-second \xc3\xa9")), SecretStatus::Ok);
  const SecretReadResult read = store.read(name);
  ASSERT_EQ(read.status, SecretStatus::Ok);
  EXPECT_EQ(read.data, QByteArray("sk-second \xc3\xa9"));
  EXPECT_EQ(store.remove(name), SecretStatus::Ok);
  EXPECT_EQ(store.read(name).status, SecretStatus::NotFound);
}

TEST(SecretStoreKeyring, StoresInARealGnomeKeyring) {
  if (qEnvironmentVariable("BREVIO_KEYRING_CHILD") == QLatin1String("1")) GTEST_SKIP() << "already inside";
  const QString dbusRunSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
  const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
  if (const std::string missing = test::missingPrograms({{"dbus-run-session", "dbus"}, {"gnome-keyring-daemon", "gnome-keyring"}});
      !missing.empty())
    FAIL() << missing;

  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("BREVIO_KEYRING_CHILD"), QStringLiteral("1"));
  environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  // The script's own arguments: $0 is the test binary, never part of the text.
  const QString script = QStringLiteral(
      "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
      "exec \"$0\" --gtest_filter=SecretStoreKeyring.InsidePrivateSession");
  child.start(dbusRunSession, {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                               QCoreApplication::applicationFilePath()});
  ASSERT_TRUE(child.waitForFinished(60000)) << "the keyring session did not finish";
  const QString output = QString::fromLocal8Bit(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// Runs inside a private D-Bus session where this process itself owns the
// Secret Service's name and never answers (started by the test below).
TEST(SecretStoreKeyring, UnansweringInsidePrivateSession) {
  if (qEnvironmentVariable("BREVIO_SILENT_KEYRING_CHILD") != QLatin1String("1"))
    GTEST_SKIP() << "runs only inside the private session";
  test::SilentKeyring keyring;
  ASSERT_TRUE(keyring.isServing());

  KeyringSecretStore store(1500);
  EXPECT_EQ(store.write(QStringLiteral("Brevio-test-key"), QByteArray("sk-1")), SecretStatus::TimedOut);
  // The keyring is known not to answer: the next calls say so at once,
  // asking it nothing, rather than queueing behind the first. Its requests
  // reach the silent keyring through this thread's event loop.
  ASSERT_TRUE(test::pumpUntil([&] { return keyring.callsReceived() > 0; }, 60000));
  const int asked = keyring.callsReceived();
  EXPECT_EQ(store.read(QStringLiteral("Brevio-test-key")).status, SecretStatus::TimedOut);
  EXPECT_EQ(store.remove(QStringLiteral("Brevio-test-key")), SecretStatus::TimedOut);
  test::pumpUntil([&] { return keyring.callsReceived() > asked; }, 1000);
  EXPECT_EQ(keyring.callsReceived(), asked);
}

TEST(SecretStoreKeyring, AKeyringThatNeverAnswersTimesOut) {
  if (qEnvironmentVariable("BREVIO_SILENT_KEYRING_CHILD") == QLatin1String("1")) GTEST_SKIP() << "already inside";
  const QString dbusRunSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
  if (const std::string missing = test::missingPrograms({{"dbus-run-session", "dbus"}}); !missing.empty()) FAIL() << missing;
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("BREVIO_SILENT_KEYRING_CHILD"), QStringLiteral("1"));
  environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(dbusRunSession, {QStringLiteral("--"), QCoreApplication::applicationFilePath(),
                               QStringLiteral("--gtest_filter=SecretStoreKeyring.UnansweringInsidePrivateSession")});
  ASSERT_TRUE(child.waitForFinished(90000)) << "the private session did not finish";
  const QString output = QString::fromLocal8Bit(child.readAll());
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// A keyring as a desktop may leave it, on a bus of its own that starts
// nothing by itself (as a session without the keyring's service file):
// each case runs in a child inside that session.
struct KeyringCase {
  const char* name;
  const char* start;  // shell commands run in the session before the child
};

const KeyringCase kKeyringCases[] = {
    {"NoKeyringOnTheBus", ":"},
    {"FirstPasswordStillToBeChosen",
     "gnome-keyring-daemon --components=secrets --foreground >/dev/null 2>&1 & sleep 1.5"},
    {"LockedKeyring",
     "printf pw | gnome-keyring-daemon --unlock --components=secrets --foreground >/dev/null 2>&1 & sleep 1.5; "
     "\"$0\" --gtest_filter=SecretStoreKeyring.StoreOneKeyInside >/dev/null 2>&1; "
     "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
     "--method org.freedesktop.Secret.Service.Lock \"[objectpath '/org/freedesktop/secrets/collection/login']\" "
     ">/dev/null"},
};

constexpr char kCaseVariable[] = "BREVIO_KEYRING_CASE";

QString insideCase() { return qEnvironmentVariable(kCaseVariable); }

// Stores the key the locked case then cannot reach.
TEST(SecretStoreKeyring, StoreOneKeyInside) {
  if (insideCase() != QLatin1String("LockedKeyring")) GTEST_SKIP() << "runs only inside the locked case's session";
  KeyringSecretStore store;
  EXPECT_EQ(store.write(QStringLiteral("Brevio-test-key"), QByteArray("sk-1")), SecretStatus::Ok);
}

TEST(SecretStoreKeyring, TellsTheCasesApartInside) {
  const QString name = insideCase();
  if (name.isEmpty()) GTEST_SKIP() << "runs only inside a case's session";
  KeyringSecretStore store(3000);
  const SecretStatus expected =
      name == QLatin1String("NoKeyringOnTheBus") ? SecretStatus::NoBackend : SecretStatus::Locked;
  EXPECT_EQ(store.write(QStringLiteral("Brevio-other-key"), QByteArray("sk-2")), expected);
  // A locked collection hides its items; the library reads them as not found.
  EXPECT_EQ(store.read(QStringLiteral("Brevio-test-key")).status, expected);
}

TEST(SecretStoreKeyring, ANoneOrLockedKeyringIsToldApart) {
  if (!insideCase().isEmpty() || qEnvironmentVariable("BREVIO_KEYRING_CHILD") == QLatin1String("1"))
    GTEST_SKIP() << "already inside";
  const QString dbusRunSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
  if (const std::string missing = test::missingPrograms({{"dbus-run-session", "dbus"}, {"gnome-keyring-daemon", "gnome-keyring"}});
      !missing.empty())
    FAIL() << missing;
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString busConfig = test::writeBareSessionBusConfig(folder.path());
  ASSERT_FALSE(busConfig.isEmpty());
  for (const KeyringCase& keyringCase : kKeyringCases) {
    SCOPED_TRACE(keyringCase.name);
    const QString home = folder.filePath(QString::fromLatin1(keyringCase.name));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/run")));
    QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                             QFileDevice::ExeOwner);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kCaseVariable), QString::fromLatin1(keyringCase.name));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("DISPLAY"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The keyring the case started in the background ends with the case:
    // `$!` names it, where sh's `$(jobs -p)` lists a subshell's jobs, none.
    const QString script = QString::fromLatin1(keyringCase.start) +
                           QStringLiteral("; \"$0\" --gtest_filter=SecretStoreKeyring.TellsTheCasesApartInside; "
                                          "status=$?; [ -z \"$!\" ] || kill \"$!\" 2>/dev/null; exit $status");
    child.start(dbusRunSession, {QStringLiteral("--config-file=") + busConfig, QStringLiteral("--"),
                                 QStringLiteral("sh"), QStringLiteral("-c"), script,
                                 QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(child.waitForFinished(90000)) << "the private session did not finish";
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
  }
}

}  // namespace
}  // namespace brevio
