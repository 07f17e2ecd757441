#include "app/ExecutableInstall.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace brevio {

namespace {

bool writable(const QString& path) { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; }

// Folders the package manager owns even when this user (root) could write them.
bool isPackageManagerPath(const QString& path) {
  if (path.startsWith(QLatin1String("/usr/local/"))) return false;
  for (const char* prefix : {"/usr/", "/bin/", "/sbin/", "/lib/", "/snap/"})
    if (path.startsWith(QLatin1String(prefix))) return true;
  return false;
}

}  // namespace

ExecutableInstall::ExecutableInstall(QString executablePath) : m_executablePath(std::move(executablePath)) {}

ExecutableInstall ExecutableInstall::running() {
  const QFileInfo info(QCoreApplication::applicationFilePath());
  const QString resolved = info.canonicalFilePath();
  return ExecutableInstall(resolved.isEmpty() ? info.absoluteFilePath() : resolved);
}

ExecutableInstall::Kind ExecutableInstall::kind() const {
  const QFileInfo info(m_executablePath);
  if (isPackageManagerPath(m_executablePath)) return Kind::SystemPackage;
  if (!info.isFile() || !writable(m_executablePath) || !writable(info.absolutePath())) return Kind::SystemPackage;
  return Kind::UserWritable;
}

QString ExecutableInstall::stagedPath() const {
  const QFileInfo info(m_executablePath);
  return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".update");
}

std::optional<QString> ExecutableInstall::stage(const QByteArray& bytes) const {
  QSaveFile file(stagedPath());
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  if (file.write(bytes) != bytes.size()) {
    const QString error = file.errorString();
    file.cancelWriting();
    return error;
  }
  if (!file.commit()) return file.errorString();
  QFileDevice::Permissions permissions = QFile::permissions(m_executablePath);
  if (permissions == QFileDevice::Permissions()) permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                QFileDevice::ExeOwner;
  if (!QFile::setPermissions(stagedPath(), permissions)) {
    discardStaged();
    return QStringLiteral("the permissions of the new executable could not be set");
  }
  return std::nullopt;
}

QByteArray ExecutableInstall::readStaged() const {
  QFile file(stagedPath());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

std::optional<QString> ExecutableInstall::replaceWithStaged() const {
  if (!QFileInfo(stagedPath()).isFile()) return QStringLiteral("the downloaded update is missing");
  // rename() swaps the directory entry atomically; the running process keeps
  // its own copy of the old file until it exits.
  if (std::rename(QFile::encodeName(stagedPath()).constData(), QFile::encodeName(m_executablePath).constData()) != 0) {
    const QString error = QString::fromLocal8Bit(std::strerror(errno));
    discardStaged();
    return error;
  }
  return std::nullopt;
}

void ExecutableInstall::discardStaged() const { QFile::remove(stagedPath()); }

}  // namespace brevio
