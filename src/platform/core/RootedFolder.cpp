#include "platform/core/RootedFolder.h"

#include "platform/core/BeneathOpen.h"
#include "platform/core/FileNameText.h"
#include "platform/core/Log.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

BREVIO_LOG_CATEGORY(lcRootedFolder, "Files")

namespace brevio {

namespace {

// Deeper than any folder the application makes or reads; it bounds the
// descriptors a recursive delete holds open.
constexpr int kMaxDepth = 64;

class Descriptor {
 public:
  explicit Descriptor(int descriptor = -1) : m_descriptor(descriptor) {}
  ~Descriptor() {
    if (m_descriptor >= 0) ::close(m_descriptor);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : m_descriptor(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (m_descriptor >= 0) ::close(m_descriptor);
      m_descriptor = other.release();
    }
    return *this;
  }
  int get() const { return m_descriptor; }
  bool valid() const { return m_descriptor >= 0; }
  int release() { return std::exchange(m_descriptor, -1); }

 private:
  int m_descriptor;
};

QByteArray encoded(const QString& path) { return filePathBytes(path); }

struct Split {
  QByteArray parent;  // "." for the root
  QByteArray leaf;
};

Split splitLast(const QString& relative) {
  const QByteArray bytes = encoded(relative);
  const qsizetype slash = bytes.lastIndexOf('/');
  if (slash < 0) return {QByteArrayLiteral("."), bytes};
  return {bytes.left(slash), bytes.mid(slash + 1)};
}

EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::regularFile;
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISLNK(mode)) return EntryKind::symbolicLink;
  return EntryKind::other;
}

// The kind a folder's listing gives an entry; none where the file system
// does not say (DT_UNKNOWN) and only a look at the entry tells.
std::optional<EntryKind> kindOfListed(unsigned char type) {
  switch (type) {
    case DT_REG: return EntryKind::regularFile;
    case DT_DIR: return EntryKind::folder;
    case DT_LNK: return EntryKind::symbolicLink;
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK:
    case DT_SOCK: return EntryKind::other;
    default: return std::nullopt;
  }
}

RootedEntry entryFrom(const QString& name, const struct stat& status) {
  RootedEntry entry;
  entry.name = name;
  entry.kind = kindOf(status.st_mode);
  entry.size = status.st_size;
  entry.modified = QDateTime::fromMSecsSinceEpoch(qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000,
                                                  Qt::UTC);
  entry.permissions = int(status.st_mode & 07777);
  entry.device = status.st_dev;
  entry.inode = status.st_ino;
  return entry;
}

QString quoted(const QString& relative) { return QStringLiteral("“%1”").arg(relative); }

QString kindText(EntryKind kind) {
  switch (kind) {
    case EntryKind::symbolicLink: return QStringLiteral("a link");
    case EntryKind::folder: return QStringLiteral("a folder");
    case EntryKind::other: return QStringLiteral("a FIFO, device or socket");
    case EntryKind::regularFile: return QStringLiteral("a file");
    case EntryKind::unreachable: return QStringLiteral("out of reach");
    case EntryKind::missing: break;
  }
  return QStringLiteral("missing");
}

WriteOutcome success() { return {true, {}}; }

}  // namespace

bool isPlainRelativePath(const QString& relative) {
  if (relative.isEmpty() || relative.startsWith(u'/') || relative.contains(QChar(u'\0'))) return false;
  for (const QString& part : relative.split(u'/')) {
    if (part.isEmpty() || part == u"." || part == u"..") return false;
  }
  return true;
}

RootedFolder::RootedFolder(const QString& root) : m_root(QDir::cleanPath(root)) {
  const int descriptor = ::open(QFile::encodeName(m_root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) {
    m_error = QStringLiteral("The folder %1 cannot be opened (%2).").arg(m_root, QString::fromLocal8Bit(std::strerror(errno)));
    return;
  }
  m_descriptor = std::shared_ptr<const int>(new int(descriptor), [](const int* owned) {
    ::close(*owned);
    delete owned;
  });
}

std::optional<QString> RootedFolder::relativePathOf(const QString& absolute) const {
  const QString cleaned = QDir::cleanPath(absolute);
  const QString prefix = m_root == u"/" ? m_root : m_root + u'/';
  if (!cleaned.startsWith(prefix) || cleaned.size() == prefix.size()) return std::nullopt;
  const QString relative = cleaned.mid(prefix.size());
  if (!isPlainRelativePath(relative)) return std::nullopt;
  return relative;
}

QString RootedFolder::absolutePathOf(const QString& relative) const {
  return relative.isEmpty() ? m_root : m_root + u'/' + relative;
}

namespace {

struct Room {
  int root;
  const QString& rootPath;

  QString refusal(const QString& relative, int error) const {
    switch (error) {
      case ELOOP:
        return QStringLiteral("%1 in %2 is a link or lies behind one; Tavlin follows no links there.")
            .arg(quoted(relative), rootPath);
      case EXDEV:
        return QStringLiteral("%1 leads outside %2; Tavlin reaches nothing outside it.").arg(quoted(relative), rootPath);
      case EINVAL:
        return QStringLiteral("%1 is not a path inside %2.").arg(quoted(relative), rootPath);
      default:
        return QStringLiteral("%1 in %2 cannot be reached (%3).")
            .arg(quoted(relative), rootPath, QString::fromLocal8Bit(std::strerror(error)));
    }
  }

  QString logged(const QString& sentence) const {
    qCWarning(lcRootedFolder).noquote() << "refused:" << sentence;
    return sentence;
  }

  // The folder holding `relative` and what stands there, for a removal: an
  // outcome already when there is nothing to remove or it cannot be reached.
  std::optional<WriteOutcome> toRemove(const QString& relative, const Split& split, Descriptor& parent,
                                       struct stat& status) const {
    int error = 0;
    parent = parentOf(split, &error);
    if (!parent.valid()) return error == ENOENT ? success() : WriteOutcome{false, logged(refusal(relative, error))};
    if (::fstatat(parent.get(), split.leaf.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
      return errno == ENOENT ? success() : WriteOutcome{false, refusal(relative, errno)};
    return std::nullopt;
  }

  // The folder holding `relative`'s last component, as an O_PATH descriptor.
  Descriptor parentOf(const Split& split, int* error) const {
    const int opened = openBeneath(root, split.parent, O_PATH | O_DIRECTORY);
    if (opened < 0) *error = -opened;
    return Descriptor(opened < 0 ? -1 : opened);
  }
};

}  // namespace

RootedEntry RootedFolder::entry(const QString& relative) const {
  RootedEntry found;
  if (!isOpen()) return found;
  const Room room{*m_descriptor, m_root};
  // Only the kernel's word that nothing is there makes a place missing.
  const auto failed = [&](int error) {
    found.error = error;
    if (error == ENOENT || error == ENOTDIR) return found;
    found.kind = EntryKind::unreachable;
    return found;
  };
  struct stat status {};
  if (relative.isEmpty()) {
    if (::fstat(*m_descriptor, &status) != 0) return failed(errno);
    return entryFrom(QString(), status);
  }
  if (!isPlainRelativePath(relative)) return found;
  const Split split = splitLast(relative);
  int error = 0;
  const Descriptor parent = room.parentOf(split, &error);
  if (!parent.valid()) return failed(error);
  if (::fstatat(parent.get(), split.leaf.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) return failed(errno);
  return entryFrom(fileNameText(split.leaf), status);
}

RootedRead RootedFolder::read(const QString& relative, qint64 limit, qint64 head) const {
  RootedRead result;
  if (!isOpen()) {
    result.error = m_error;
    return result;
  }
  const Room room{*m_descriptor, m_root};
  if (!isPlainRelativePath(relative)) {
    result.error = room.logged(room.refusal(relative, EINVAL));
    return result;
  }
  const int opened = openBeneath(*m_descriptor, encoded(relative), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (opened == -ENOENT || opened == -ENOTDIR) {
    result.missing = true;
    result.error = QStringLiteral("%1 is not in %2.").arg(quoted(relative), m_root);
    return result;
  }
  if (opened < 0) {
    result.error = room.logged(room.refusal(relative, -opened));
    return result;
  }
  const Descriptor file(opened);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    result.error = room.refusal(relative, errno);
    return result;
  }
  if (!S_ISREG(status.st_mode)) {
    result.error = room.logged(QStringLiteral("%1 in %2 is %3, not a file; Tavlin reads only files there.")
                                   .arg(quoted(relative), m_root, kindText(kindOf(status.st_mode))));
    return result;
  }
  result.size = status.st_size;
  if (status.st_size > limit) {
    result.tooLarge = true;
    result.error = room.logged(QStringLiteral("%1 in %2 is larger than the %3 bytes Tavlin reads there.")
                                   .arg(quoted(relative), m_root)
                                   .arg(limit));
    return result;
  }
  QByteArray bytes;
  bytes.reserve(qsizetype(head >= 0 ? std::min<qint64>(status.st_size, head) : status.st_size));
  char buffer[65536];
  while (head < 0 || bytes.size() < head) {
    const qint64 wanted = head < 0 ? qint64(sizeof buffer) : std::min<qint64>(head - bytes.size(), sizeof buffer);
    const ssize_t count = ::read(file.get(), buffer, size_t(wanted));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      result.error = room.refusal(relative, errno);
      return result;
    }
    if (count == 0) break;
    bytes.append(buffer, count);
    if (bytes.size() > limit) {
      result.tooLarge = true;
      result.error = room.logged(QStringLiteral("%1 in %2 grew past the %3 bytes Tavlin reads there.")
                                     .arg(quoted(relative), m_root)
                                     .arg(limit));
      return result;
    }
  }
  result.bytes = std::move(bytes);
  return result;
}

WriteOutcome RootedFolder::makeFolders(const QString& relative, int permissions) const {
  if (!isOpen()) return {false, m_error};
  const Room room{*m_descriptor, m_root};
  if (relative.isEmpty()) return success();
  if (!isPlainRelativePath(relative)) return {false, room.logged(room.refusal(relative, EINVAL))};
  Descriptor current(::openat(*m_descriptor, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current.valid()) return {false, room.refusal(relative, errno)};
  QString walked;
  for (const QString& part : relative.split(u'/')) {
    walked = walked.isEmpty() ? part : walked + u'/' + part;
    const QByteArray name = encoded(part);
    if (::mkdirat(current.get(), name.constData(), mode_t(permissions)) != 0 && errno != EEXIST)
      return {false, room.refusal(walked, errno)};
    Descriptor next(::openat(current.get(), name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      struct stat status {};
      const bool known = ::fstatat(current.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
      const EntryKind kind = known ? kindOf(status.st_mode) : EntryKind::missing;
      return {false, room.logged(QStringLiteral("%1 in %2 is %3, not a folder; Tavlin makes nothing beneath it.")
                                     .arg(quoted(walked), m_root, kindText(kind)))};
    }
    current = std::move(next);
  }
  return success();
}

// The folder a file is written in, and the new file beside its name that
// holds the bytes until it is renamed into place.
struct RootedFolder::Staged {
  Descriptor parent;
  QByteArray temporary;
  QByteArray leaf;
};

namespace {

// Reads the file `name` in `folder`, never following a link and never waiting
// on a FIFO, for at most `limit` bytes; none when it is no regular file.
std::optional<QByteArray> readAt(int folder, const QByteArray& name, qint64 limit) {
  const Descriptor file(::openat(folder, name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  struct stat status {};
  if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  QByteArray bytes;
  char buffer[65536];
  while (bytes.size() <= limit) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    bytes.append(buffer, count);
  }
  return bytes;
}

}  // namespace

WriteOutcome RootedFolder::stage(const QString& relative, const QByteArray& data, int permissions, Staged& staged) const {
  if (!isOpen()) return {false, m_error};
  const Room room{*m_descriptor, m_root};
  if (!isPlainRelativePath(relative)) return {false, room.logged(room.refusal(relative, EINVAL))};
  const Split split = splitLast(relative);
  if (split.parent != ".") {
    const WriteOutcome folders = makeFolders(filePathText(split.parent));
    if (!folders.ok) return folders;
  }
  int error = 0;
  staged.parent = room.parentOf(split, &error);
  if (!staged.parent.valid()) return {false, room.logged(room.refusal(relative, error))};
  staged.leaf = split.leaf;
  struct stat status {};
  if (::fstatat(staged.parent.get(), split.leaf.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(status.st_mode)) {
    return {false, room.logged(QStringLiteral("%1 in %2 is %3; Tavlin writes only files there and replaces nothing else.")
                                   .arg(quoted(relative), m_root, kindText(kindOf(status.st_mode))))};
  }
  staged.temporary =
      QByteArrayLiteral(".tavlin-") + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
  const Descriptor file(
      ::openat(staged.parent.get(), staged.temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return {false, room.refusal(relative, errno)};
  const auto fail = [&](int failure) {
    ::unlinkat(staged.parent.get(), staged.temporary.constData(), 0);
    return WriteOutcome{false, room.refusal(relative, failure)};
  };
  for (qsizetype written = 0; written < data.size();) {
    const ssize_t count = ::write(file.get(), data.constData() + written, size_t(data.size() - written));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return fail(errno);
    written += count;
  }
  if (::fchmod(file.get(), mode_t(permissions)) != 0 || ::fsync(file.get()) != 0) return fail(errno);
  return success();
}

WriteOutcome RootedFolder::write(const QString& relative, const QByteArray& data, int permissions) const {
  Staged staged;
  if (const WriteOutcome made = stage(relative, data, permissions, staged); !made.ok) return made;
  if (::renameat(staged.parent.get(), staged.temporary.constData(), staged.parent.get(), staged.leaf.constData()) != 0) {
    const int failure = errno;
    ::unlinkat(staged.parent.get(), staged.temporary.constData(), 0);
    return {false, Room{*m_descriptor, m_root}.refusal(relative, failure)};
  }
  return success();
}

WriteOutcome RootedFolder::writeNew(const QString& relative, const QByteArray& data, int permissions) const {
  return replaceIfUnchanged(relative, data, permissions, std::nullopt);
}

WriteOutcome RootedFolder::replaceIfUnchanged(const QString& relative, const QByteArray& data, int permissions,
                                              const std::optional<QByteArray>& read, bool* changed) const {
  if (changed) *changed = false;
  Staged staged;
  if (const WriteOutcome made = stage(relative, data, permissions, staged); !made.ok) return made;
  const int parent = staged.parent.get();
  const char* temporary = staged.temporary.constData();
  const char* leaf = staged.leaf.constData();
  const Room room{*m_descriptor, m_root};
  const auto changedMeanwhile = [&] {
    if (changed) *changed = true;
    return WriteOutcome{false, QStringLiteral("%1 in %2 changed while Tavlin wrote it; what is there now is kept.")
                                   .arg(quoted(relative), m_root)};
  };
  if (!read) {
    if (::renameat2(parent, temporary, parent, leaf, RENAME_NOREPLACE) == 0) return success();
    const int failure = errno;
    ::unlinkat(parent, temporary, 0);
    return failure == EEXIST ? changedMeanwhile() : WriteOutcome{false, room.refusal(relative, failure)};
  }
  // Exchanged, then checked: what was displaced is in hand at the new file's
  // name, so nothing written after the caller's read is lost to the rename.
  if (::renameat2(parent, temporary, parent, leaf, RENAME_EXCHANGE) != 0) {
    const int failure = errno;
    ::unlinkat(parent, temporary, 0);
    return failure == ENOENT ? changedMeanwhile() : WriteOutcome{false, room.refusal(relative, failure)};
  }
  if (readAt(parent, staged.temporary, read->size()) == read) {
    ::unlinkat(parent, temporary, 0);
    return success();
  }
  if (::renameat2(parent, temporary, parent, leaf, RENAME_EXCHANGE) != 0) {
    return {false, room.logged(QStringLiteral("%1 in %2 changed while Tavlin wrote it, and could not be put back; what "
                                              "was there is in %3 beside it.")
                                   .arg(quoted(relative), m_root, QFile::decodeName(staged.temporary)))};
  }
  // Only the bytes written here go; whatever else took the name meanwhile stays.
  if (readAt(parent, staged.temporary, data.size()) == data) ::unlinkat(parent, temporary, 0);
  return changedMeanwhile();
}

std::optional<QList<RootedEntry>> RootedFolder::list(const QString& relative, QString* error, Listing listing) const {
  const auto failed = [error](const QString& why) -> std::optional<QList<RootedEntry>> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (!isOpen()) return failed(m_error);
  const Room room{*m_descriptor, m_root};
  if (!relative.isEmpty() && !isPlainRelativePath(relative)) return failed(room.logged(room.refusal(relative, EINVAL)));
  const int opened = openBeneath(*m_descriptor, relative.isEmpty() ? QByteArrayLiteral(".") : encoded(relative),
                                 O_RDONLY | O_DIRECTORY | O_NONBLOCK);
  if (opened == -ENOENT) return failed(QStringLiteral("%1 is not in %2.").arg(quoted(relative), m_root));
  if (opened == -ENOTDIR) return failed(QStringLiteral("%1 in %2 is not a folder.").arg(quoted(relative), m_root));
  if (opened < 0) return failed(room.logged(room.refusal(relative, -opened)));
  DIR* folder = ::fdopendir(opened);
  if (!folder) {
    ::close(opened);
    return failed(room.refusal(relative, errno));
  }
  QList<RootedEntry> entries;
  while (const dirent* item = ::readdir(folder)) {
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    if (listing == Listing::kindsOnly) {
      if (const std::optional<EntryKind> kind = kindOfListed(item->d_type)) {
        RootedEntry entry;
        entry.name = fileNameText(item->d_name);
        entry.kind = *kind;
        entry.inode = item->d_ino;
        entries.append(std::move(entry));
        continue;
      }
    }
    struct stat status {};
    if (::fstatat(::dirfd(folder), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.append(entryFrom(fileNameText(item->d_name), status));
  }
  ::closedir(folder);
  return entries;
}

WriteOutcome RootedFolder::remove(const QString& relative) const {
  if (!isOpen()) return {false, m_error};
  const Room room{*m_descriptor, m_root};
  if (!isPlainRelativePath(relative)) return {false, room.logged(room.refusal(relative, EINVAL))};
  const Split split = splitLast(relative);
  Descriptor parent;
  struct stat status {};
  if (const std::optional<WriteOutcome> early = room.toRemove(relative, split, parent, status)) return *early;
  const int flags = S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0;
  if (::unlinkat(parent.get(), split.leaf.constData(), flags) != 0 && errno != ENOENT)
    return {false, room.refusal(relative, errno)};
  return success();
}

namespace {

// Whether the folder open as `folder` is on `device`: asked of the descriptor
// that is emptied, as a mount may have taken the name's place since it was
// looked at.
bool isFolderOn(int folder, dev_t device) {
  struct stat status {};
  return ::fstat(folder, &status) == 0 && S_ISDIR(status.st_mode) && status.st_dev == device;
}

// Empties the folder `folder` refers to, never following a link and never
// entering a folder on another device than `device`.
bool removeContents(int folder, dev_t device, int depth, QString* failure) {
  if (depth > kMaxDepth) {
    *failure = QStringLiteral("it is nested deeper than %1 folders").arg(kMaxDepth);
    return false;
  }
  const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return false;
  DIR* entries = ::fdopendir(listing);
  if (!entries) {
    ::close(listing);
    return false;
  }
  QList<QByteArray> names;
  while (const dirent* item = ::readdir(entries)) {
    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) names.append(item->d_name);
  }
  ::closedir(entries);
  bool whole = true;
  for (const QByteArray& name : names) {
    struct stat status {};
    if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      if (status.st_dev != device) {
        *failure = QStringLiteral("“%1” beneath it is another file system").arg(QFile::decodeName(name));
        whole = false;
        continue;
      }
      const Descriptor inner(::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (inner.valid() && !isFolderOn(inner.get(), device)) {
        *failure = QStringLiteral("“%1” beneath it is another file system").arg(QFile::decodeName(name));
        whole = false;
        continue;
      }
      if (!inner.valid() || !removeContents(inner.get(), device, depth + 1, failure)) {
        whole = false;
        continue;
      }
      if (::unlinkat(folder, name.constData(), AT_REMOVEDIR) != 0) whole = false;
    } else if (::unlinkat(folder, name.constData(), 0) != 0 && errno != ENOENT) {
      whole = false;
    }
  }
  return whole;
}

}  // namespace

WriteOutcome RootedFolder::removeTree(const QString& relative) const {
  if (!isOpen()) return {false, m_error};
  const Room room{*m_descriptor, m_root};
  if (!isPlainRelativePath(relative)) return {false, room.logged(room.refusal(relative, EINVAL))};
  const Split split = splitLast(relative);
  Descriptor parent;
  struct stat status {};
  if (const std::optional<WriteOutcome> early = room.toRemove(relative, split, parent, status)) return *early;
  if (!S_ISDIR(status.st_mode)) {
    if (::unlinkat(parent.get(), split.leaf.constData(), 0) != 0 && errno != ENOENT)
      return {false, room.refusal(relative, errno)};
    return success();
  }
  const Descriptor folder(::openat(parent.get(), split.leaf.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return {false, room.refusal(relative, errno)};
  QString failure;
  if (!isFolderOn(folder.get(), status.st_dev)) {
    return {false, room.logged(QStringLiteral("%1 in %2 changed into another file system while it was removed; Tavlin "
                                              "removed nothing of it.")
                                   .arg(quoted(relative), m_root))};
  }
  if (!removeContents(folder.get(), status.st_dev, 0, &failure) ||
      ::unlinkat(parent.get(), split.leaf.constData(), AT_REMOVEDIR) != 0) {
    return {false, room.logged(QStringLiteral("%1 in %2 could not be removed whole%3.")
                                   .arg(quoted(relative), m_root, failure.isEmpty() ? QString() : QStringLiteral(": ") + failure))};
  }
  return success();
}

WriteOutcome RootedFolder::rename(const QString& from, const QString& to, bool replace) const {
  if (!isOpen()) return {false, m_error};
  const Room room{*m_descriptor, m_root};
  for (const QString& path : {from, to}) {
    if (!isPlainRelativePath(path)) return {false, room.logged(room.refusal(path, EINVAL))};
  }
  const Split source = splitLast(from);
  const Split target = splitLast(to);
  int error = 0;
  const Descriptor sourceParent = room.parentOf(source, &error);
  if (!sourceParent.valid()) return {false, room.logged(room.refusal(from, error))};
  const Descriptor targetParent = room.parentOf(target, &error);
  if (!targetParent.valid()) return {false, room.logged(room.refusal(to, error))};
  const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
  if (::renameat2(sourceParent.get(), source.leaf.constData(), targetParent.get(), target.leaf.constData(), flags) != 0) {
    if (errno == EEXIST) return {false, QStringLiteral("%1 is in %2 already.").arg(quoted(to), m_root)};
    return {false, room.refusal(from, errno)};
  }
  return success();
}

WriteOutcome RootedFolder::setPermissions(const QString& relative, int permissions) const {
  if (!isOpen()) return {false, m_error};
  const Room room{*m_descriptor, m_root};
  if (!isPlainRelativePath(relative)) return {false, room.logged(room.refusal(relative, EINVAL))};
  const int opened = openBeneath(*m_descriptor, encoded(relative), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (opened < 0) return {false, room.logged(room.refusal(relative, -opened))};
  const Descriptor file(opened);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
    return {false, room.logged(QStringLiteral("%1 in %2 is not a file.").arg(quoted(relative), m_root))};
  if (::fchmod(file.get(), mode_t(permissions)) != 0) return {false, room.refusal(relative, errno)};
  return success();
}

}  // namespace brevio
