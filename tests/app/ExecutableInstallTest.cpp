#include "app/ExecutableInstall.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace brevio {
namespace {

QString writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
  return path;
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ExecutableInstallTest, TellsUserInstallsFromPackageManagerOnes) {
  const QString folder = test::makeTempFolder(QStringLiteral("kind"));
  const QString userExecutable = writeFile(folder + QStringLiteral("/tavlin"), "exe");
  struct Case {
    QString path;
    ExecutableInstall::Kind kind;
  };
  const Case cases[] = {
      {userExecutable, ExecutableInstall::Kind::UserWritable},
      {QStringLiteral("/usr/bin/tavlin"), ExecutableInstall::Kind::SystemPackage},
      {QStringLiteral("/usr/lib/tavlin/tavlin"), ExecutableInstall::Kind::SystemPackage},
      {QStringLiteral("/snap/tavlin/current/bin/tavlin"), ExecutableInstall::Kind::SystemPackage},
      {folder + QStringLiteral("/missing"), ExecutableInstall::Kind::SystemPackage},
      {folder, ExecutableInstall::Kind::SystemPackage},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExecutableInstall(c.path).kind(), c.kind) << c.path.toStdString();
}

TEST(ExecutableInstallTest, ANonWritableInstallIsLeftToItsOwner) {
  // A file in a folder no one may write, root included.
  ASSERT_TRUE(QFileInfo(QStringLiteral("/proc/self/cmdline")).isFile());
  EXPECT_EQ(ExecutableInstall(QStringLiteral("/proc/self/cmdline")).kind(), ExecutableInstall::Kind::SystemPackage);

  // A folder the user made read-only (root may write it anyway).
  const QString folder = test::makeTempFolder(QStringLiteral("readonly"));
  const QString executable = writeFile(folder + QStringLiteral("/tavlin"), "exe");
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  const ExecutableInstall::Kind kind = ExecutableInstall(executable).kind();
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  if (::geteuid() != 0) {
    EXPECT_EQ(kind, ExecutableInstall::Kind::SystemPackage);
  }
}

TEST(ExecutableInstallTest, ReplacesTheExecutableInOneStepWithItsPermissions) {
  const QString folder = test::makeTempFolder(QStringLiteral("replace"));
  const QString executable = writeFile(folder + QStringLiteral("/tavlin"), "old");
  const QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther;
  QFile::setPermissions(executable, permissions);
  const ExecutableInstall install(executable);

  ASSERT_FALSE(install.stage("new"));
  EXPECT_EQ(readFile(executable), "old");
  EXPECT_EQ(install.readStaged(), "new");
  EXPECT_EQ(QFile::permissions(install.stagedPath()), QFile::permissions(executable));

  ASSERT_FALSE(install.replaceWithStaged());
  EXPECT_EQ(readFile(executable), "new");
  EXPECT_EQ(QFile::permissions(executable) & permissions, permissions);
  EXPECT_FALSE(QFile::exists(install.stagedPath()));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("tavlin")});
}

TEST(ExecutableInstallTest, AFailedReplaceKeepsWhatWasThere) {
  const QString folder = test::makeTempFolder(QStringLiteral("fail"));
  // A target that a file cannot replace: a folder with something in it.
  const QString target = folder + QStringLiteral("/tavlin");
  ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/inside")));
  const ExecutableInstall install(target);
  writeFile(install.stagedPath(), "new");

  const std::optional<QString> error = install.replaceWithStaged();
  ASSERT_TRUE(error.has_value());
  EXPECT_FALSE(error->isEmpty());
  EXPECT_TRUE(QFileInfo(target + QStringLiteral("/inside")).isDir());
  EXPECT_FALSE(QFile::exists(install.stagedPath()));
}

TEST(ExecutableInstallTest, NothingStagedMeansNothingReplaced) {
  const QString folder = test::makeTempFolder(QStringLiteral("none"));
  const QString executable = writeFile(folder + QStringLiteral("/tavlin"), "old");
  const ExecutableInstall install(executable);
  EXPECT_TRUE(install.replaceWithStaged().has_value());
  EXPECT_EQ(readFile(executable), "old");
}

}  // namespace
}  // namespace brevio
