#include "platform/core/MadeFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevio {

namespace {

// 0 when `path` opens as a folder, else the errno of the open.
int openError(const QByteArray& path) {
  const int descriptor = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return errno;
  ::close(descriptor);
  return 0;
}

bool isLink(const QString& path) {
  struct stat status {};
  return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool isFolderItself(const QString& path) {
  struct stat status {};
  return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

MadeFolder failedAt(const QString& path, int error) {
  return {MadeFolder::State::failed, error, path, isLink(path)};
}

}  // namespace

MadeFolder makeFolderIfMissing(const QString& path, int permissions) {
  const QString clean = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
  const int first = openError(QFile::encodeName(clean));
  if (first == 0) return {MadeFolder::State::present, 0, QString(), false};
  // Only a missing folder is made (or one with a file in its way, which
  // the walk below names): one that is there but cannot be reached is the
  // user's to mend, never made again over.
  if (first != ENOENT && first != ENOTDIR) return failedAt(clean, first);

  // Every level from the top, so the first one in the way is named. A level
  // that is there (a folder, or a link the user made to one) is passed;
  // mkdir never follows a link in the place it makes, so a link to nothing
  // is left as it stands, and so is a file.
  QString walked;
  QString above = QStringLiteral("/");
  for (const QString& part : clean.split(u'/', Qt::SkipEmptyParts)) {
    walked += u'/' + part;
    if (::mkdir(QFile::encodeName(walked).constData(), mode_t(permissions)) == 0 || errno == EEXIST) {
      above = walked;
      continue;
    }
    // Missing or not a folder beneath a level that is there and is no
    // folder itself: that level (a file, or a link to nothing) is what
    // stands in the way.
    const int error = errno;
    const bool aboveInTheWay = (error == ENOENT || error == ENOTDIR) && !isFolderItself(above);
    return failedAt(aboveInTheWay ? above : walked, error);
  }
  const int last = openError(QFile::encodeName(clean));
  if (last != 0) return failedAt(clean, last);
  return {MadeFolder::State::made, 0, QString(), false};
}

}  // namespace brevio
