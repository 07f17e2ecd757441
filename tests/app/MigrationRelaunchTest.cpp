// The real executable, installed under a legacy folder name in the home
// Applications folder: it renames its folder, starts the renamed copy and
// quits; the renamed copy takes over the links and the login item.

#include "platform/core/FileSafety.h"
#include "platform/core/UserDefaults.h"
#include "platform/desktop/DesktopEntry.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace brevio {
namespace {

std::optional<QString> entryProgram(const QString& path) {
  const auto keys = readDesktopEntry(path);
  if (!keys) return std::nullopt;
  return execProgram(keys->value(QStringLiteral("Exec")));
}

QStringList instanceSockets() {
  const QDir folder(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/Brevio"));
  return folder.entryList({QStringLiteral("instance-*")}, QDir::System | QDir::Files);
}

QList<qint64> runningCopies() {
  QList<qint64> pids;
  for (const QString& name : instanceSockets())
    if (const qint64 pid = name.mid(9).toLongLong(); pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0) pids.append(pid);
  return pids;
}

// Waits for a condition that another process brings about.
template <typename Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 300; ++i) {
    if (condition()) return true;
    QThread::msleep(50);
  }
  return condition();
}

// The renamed copy is no child of the test: never leave it behind.
struct EndCopiesAtExit {
  ~EndCopiesAtExit() {
    for (const qint64 pid : runningCopies()) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
};

TEST(MigrationRelaunch, ALegacyInstallRenamesItselfAndTheRenamedCopyTakesOver) {
  const EndCopiesAtExit endCopies;
  const QString apps = QDir::homePath() + QStringLiteral("/Applications");
  const QString legacy = apps + QStringLiteral("/Brevio Notes.app");
  ASSERT_TRUE(QDir().mkpath(legacy + QStringLiteral("/bin")));
  const QString legacyExecutable = legacy + QStringLiteral("/bin/tavlin");
  // A hard link: the running image names this path, as an installed one would.
  if (::link(TAVLIN_EXECUTABLE, QFile::encodeName(legacyExecutable).constData()) != 0) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(TAVLIN_EXECUTABLE), legacyExecutable));
  }
  const QString autostart = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                            QStringLiteral("/autostart/in.corvellan.Brevio.desktop");
  QDir().mkpath(QFileInfo(autostart).absolutePath());
  ASSERT_TRUE(writeFileAtomically(autostart, desktopEntryText({{QStringLiteral("Type"), QStringLiteral("Application")},
                                                               {QStringLiteral("Exec"), *execArgument(legacyExecutable)}}),
                                  false)
                  .ok);

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QProcess first;
  first.setProcessEnvironment(environment);
  first.start(legacyExecutable, QStringList{});
  ASSERT_TRUE(first.waitForStarted(10000));
  EXPECT_TRUE(first.waitForFinished(20000)) << "the legacy copy quits after starting the renamed one";

  const QString renamed = apps + QStringLiteral("/Tavlin.app/bin/tavlin");
  EXPECT_FALSE(QFileInfo::exists(legacy));
  EXPECT_TRUE(QFileInfo::exists(renamed));
  const QString launcher = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/applications/in.corvellan.Brevio.desktop");
  EXPECT_TRUE(eventually([&] { return entryProgram(launcher) == renamed; })) << "links go to the renamed copy";
  EXPECT_TRUE(eventually([&] { return entryProgram(autostart) == renamed; })) << "the login item follows the rename";
  EXPECT_TRUE(eventually([] {
    UserDefaults defaults(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                          QStringLiteral("/Brevio/defaults.json"));
    return !defaults.hasStoredValue(QStringLiteral("pendingLoginItemReregisterAfterRename"));
  }));

  // The renamed copy runs on its own; end it the way a user would.
  QList<qint64> copies;
  EXPECT_TRUE(eventually([&] { return !(copies = runningCopies()).isEmpty(); })) << "the renamed copy is running";
  for (const qint64 pid : copies) {
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget(), renamed);
    ::kill(static_cast<pid_t>(pid), SIGTERM);
  }
  // A clean quit removes the copy's socket (a dead process may linger unreaped).
  EXPECT_TRUE(eventually([] { return instanceSockets().isEmpty(); }));
}

}  // namespace
}  // namespace brevio
