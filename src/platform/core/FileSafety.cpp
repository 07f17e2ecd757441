#include "platform/core/FileSafety.h"

#include "platform/core/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevio {
namespace {

constexpr auto kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Resolves as much of the path as exists, then appends the rest, so a path
// that does not exist yet still gets its symbolic links and ".." resolved.
QString resolvePath(const QString& path) {
  QString existing = QDir::cleanPath(path);
  QStringList missing;
  while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
    const QFileInfo info(existing);
    missing.prepend(info.fileName());
    const QString parent = info.path();
    if (parent == existing) break;
    existing = parent;
  }
  QString resolved = QFileInfo(existing).canonicalFilePath();
  if (resolved.isEmpty()) resolved = existing;
  for (const QString& part : missing) resolved += QLatin1Char('/') + part;
  return QDir::cleanPath(resolved);
}

}  // namespace

WriteOutcome writeFileAtomically(const QString& path, const QByteArray& data, bool ownerOnly) {
  QSaveFile file(path);
  // Unbuffered, so a write the disk cuts short (full disk, file-size limit)
  // is seen here; a buffered one is cut short at commit, which still
  // replaces the old file with the truncated new one.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return {false, file.errorString()};
  // Set the mode before any byte is written, so the content is never readable by others.
  const auto permissions = ownerOnly ? kOwnerFile : (kOwnerFile | QFileDevice::ReadGroup | QFileDevice::ReadOther);
  file.setPermissions(permissions);
  if (file.write(data) != data.size()) {
    const QString error = file.error() != QFileDevice::NoError ? file.errorString()
                                                               : QStringLiteral("the disk took only part of the file");
    file.cancelWriting();
    return {false, error};
  }
  if (!file.commit()) return {false, file.errorString()};
  return {true, {}};
}

WriteOutcome writeFileInside(const QString& folder, const QString& path, const QByteArray& data, bool ownerOnly) {
  if (isSymbolicLink(path)) return {false, QStringLiteral("the target is a symbolic link")};
  const QFileInfo target(path);
  if (target.exists() && !target.isFile()) return {false, QStringLiteral("the target is not a regular file")};
  if (!resolvedInside(folder, path)) return {false, QStringLiteral("the target lies outside its folder")};
  return writeFileAtomically(path, data, ownerOnly);
}

bool makeOwnerOnlyFolderInside(const QString& folder, const QString& path) {
  if (!resolvedInside(folder, path)) return false;
  return makeOwnerOnlyFolder(path) && resolvedInside(folder, path);
}

bool isSymbolicLink(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool makeOwnerOnlyFolder(const QString& path) {
  const QString clean = QDir::cleanPath(path);
  if (QFileInfo(clean).isDir()) return true;
  QStringList toCreate;
  QString current = clean;
  while (!current.isEmpty() && !QFileInfo::exists(current)) {
    toCreate.prepend(current);
    const QString parent = QFileInfo(current).path();
    if (parent == current) break;
    current = parent;
  }
  for (const QString& folder : toCreate) {
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && !QFileInfo(folder).isDir()) return false;
  }
  return QFileInfo(clean).isDir();
}

bool makeAppOwnedFolder(const QString& path) {
  if (!makeOwnerOnlyFolder(path)) return false;
  const QByteArray name = QFile::encodeName(QDir::cleanPath(path));
  struct stat st {};
  if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if ((st.st_mode & 07777) != 0700 && ::chmod(name.constData(), 0700) != 0) return false;
  return true;
}

bool openOwnerOnlyForWriting(QFile& file, QString* error) {
  const QByteArray name = QFile::encodeName(file.fileName());
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  const auto fail = [error](int code) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(code));
    return false;
  };
  if (fd < 0) return fail(errno);
  // The mode given at creation is narrowed by the umask only; a file that was
  // there already keeps its own until told.
  if (::fchmod(fd, 0600) != 0) {
    const int code = errno;
    ::close(fd);
    return fail(code);
  }
  if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

namespace {

// Deeper than any folder the application tightens; it bounds the
// descriptors the walk holds open.
constexpr int kMostRestrictDepth = 64;

// Sets the mode of what `descriptor` refers to. An O_PATH descriptor takes
// no fchmod; its name under /proc/self/fd leads to the very inode it holds,
// never through a link.
void changeMode(int descriptor, mode_t mode) {
  if (::fchmod(descriptor, mode) == 0 || errno != EBADF) return;
  const QByteArray own = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(descriptor);
  (void)::chmod(own.constData(), mode);
}

// Tightens what `name` in the folder `at` is, itself: it is opened without
// following a link (O_PATH, so a FIFO or a device is never opened for real)
// and judged and changed on that descriptor, so nothing put in its place
// meanwhile is touched. A file with more than one name (a hard link) is
// shared with wherever the other names are, outside the tree perhaps: its
// mode is theirs too, and it keeps it.
void restrictEntry(int at, const char* name, int depth) {
  const int descriptor = ::openat(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return;
  struct stat status {};
  if (::fstat(descriptor, &status) == 0) {
    if (S_ISREG(status.st_mode) && status.st_nlink == 1) {
      changeMode(descriptor, S_IRUSR | S_IWUSR);
    } else if (S_ISDIR(status.st_mode) && depth <= kMostRestrictDepth) {
      changeMode(descriptor, S_IRWXU);
      const int listing = ::openat(descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (DIR* entries = listing < 0 ? nullptr : ::fdopendir(listing)) {
        QList<QByteArray> names;
        while (const dirent* item = ::readdir(entries)) {
          if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) names.append(item->d_name);
        }
        ::closedir(entries);
        for (const QByteArray& inner : names) restrictEntry(descriptor, inner.constData(), depth + 1);
      } else if (listing >= 0) {
        ::close(listing);
      }
    }
  }
  ::close(descriptor);
}

}  // namespace

void restrictToOwner(const QString& path) {
  if (path.isEmpty()) return;
  // The path's own last component is never followed either: a link may lead
  // anywhere, another user's files included.
  restrictEntry(AT_FDCWD, QFile::encodeName(QDir::cleanPath(path)).constData(), 0);
}

std::optional<QString> resolvedInside(const QString& folder, const QString& candidate) {
  if (folder.isEmpty() || candidate.isEmpty()) return std::nullopt;
  const QString base = resolvePath(folder);
  const QString joined = QDir::isAbsolutePath(candidate) ? candidate : base + QLatin1Char('/') + candidate;
  const QString resolved = resolvePath(joined);
  const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
  if (!resolved.startsWith(prefix) || resolved.size() == prefix.size()) return std::nullopt;
  return resolved;
}

int permissionBits(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

namespace {

// "<path>.unreadable-<UTC stamp>", or "-<n>" after it where that is taken.
QString asideName(const QString& path) {
  const QString stamp = Clock::shared().now().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString aside = path + QStringLiteral(".unreadable-") + stamp;
  for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
    aside = path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
  return aside;
}

}  // namespace

std::optional<QString> keepAside(const QString& path, const QByteArray& unreadable) {
  const QString aside = asideName(path);
  if (!QFile::rename(path, aside) && !writeFileAtomically(aside, unreadable).ok) return std::nullopt;
  return aside;
}

std::optional<QString> keepCopyAside(const QString& path, const QByteArray& unreadable) {
  const QString aside = asideName(path);
  if (!writeFileAtomically(aside, unreadable).ok) return std::nullopt;
  return aside;
}

}  // namespace brevio
