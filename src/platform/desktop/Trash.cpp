#include "platform/desktop/Trash.h"

#include "platform/core/Clock.h"
#include "platform/core/FileSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevio {
namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString homeTrash() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

// The mount point holding `path`: the last folder upwards on the same device.
QString topFolderOf(const QString& path) {
  struct stat item {};
  if (::lstat(QFile::encodeName(path).constData(), &item) != 0) return QString();
  QString top = path;
  QString parent = QFileInfo(path).absolutePath();
  while (true) {
    struct stat folder {};
    if (::stat(QFile::encodeName(parent).constData(), &folder) != 0 || folder.st_dev != item.st_dev) break;
    top = parent;
    if (parent == QLatin1String("/")) break;
    parent = QFileInfo(parent).absolutePath();
  }
  return top;
}

QByteArray trashInfo(const QString& originalPath) {
  const QString deleted = Clock::shared().now().toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  return QByteArrayLiteral("[Trash Info]\nPath=") + QUrl::toPercentEncoding(originalPath, "/") +
         QByteArrayLiteral("\nDeletionDate=") + deleted.toUtf8() + '\n';
}

// Reserves a name in "info/" by creating its .trashinfo exclusively, so two
// trashing processes never pick the same name.
std::optional<QString> reserveName(const QString& trash, const QString& baseName, const QByteArray& info, int* error) {
  for (int attempt = 1; attempt < 10000; ++attempt) {
    const QString name = attempt == 1 ? baseName : baseName + QLatin1Char('.') + QString::number(attempt);
    if (QFileInfo(trash + QStringLiteral("/files/") + name).exists()) continue;
    const QByteArray infoPath = QFile::encodeName(trash + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
    const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      *error = errno;
      return std::nullopt;
    }
    const bool written = ::write(fd, info.constData(), static_cast<size_t>(info.size())) == info.size();
    const int writeError = errno;
    ::close(fd);
    if (!written) {
      ::unlink(infoPath.constData());
      *error = writeError;
      return std::nullopt;
    }
    return name;
  }
  *error = EEXIST;
  return std::nullopt;
}

// Moves the item into one trash folder; the errno of the failure otherwise.
int moveInto(const QString& trash, const QString& path) {
  if (!makeOwnerOnlyFolder(trash + QStringLiteral("/files")) || !makeOwnerOnlyFolder(trash + QStringLiteral("/info")))
    return EACCES;
  int error = 0;
  const std::optional<QString> name = reserveName(trash, QFileInfo(path).fileName(), trashInfo(path), &error);
  if (!name) return error;
  const QString target = trash + QStringLiteral("/files/") + *name;
  if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0) return 0;
  error = errno;
  QFile::remove(trash + QStringLiteral("/info/") + *name + QStringLiteral(".trashinfo"));
  return error;
}

}  // namespace

std::optional<QString> moveToTrash(const QString& path) {
  const QString item = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  struct stat status {};
  if (::lstat(QFile::encodeName(item).constData(), &status) != 0)
    return QStringLiteral("%1 could not be moved to the Trash: %2.").arg(item, systemError(errno));
  int error = moveInto(homeTrash(), item);
  if (error == EXDEV) {
    // The home Trash is on another file system; a move there would be a copy.
    const QString top = topFolderOf(item);
    if (!top.isEmpty() && top != item)
      error = moveInto(top + QStringLiteral("/.Trash-") + QString::number(::getuid()), item);
  }
  if (error == 0) return std::nullopt;
  return QStringLiteral("%1 could not be moved to the Trash: %2.").arg(item, systemError(error));
}

}  // namespace brevio
