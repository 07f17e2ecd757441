#include "platform/core/SettingsFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QScopeGuard>

#include <optional>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevio {
namespace {

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

qint64 modifiedNs(const struct stat& st) {
  return static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::function<SettingsFileIdentity(SettingsFileIdentity)>& identityHook() {
  static std::function<SettingsFileIdentity(SettingsFileIdentity)> hook;
  return hook;
}

SettingsFileIdentity identityOf(const struct stat& st) {
  const SettingsFileIdentity found{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
  return identityHook() ? identityHook()(found) : found;
}

bool sameFile(const struct stat& st, const SettingsFileRead& read) { return identityOf(st) == read.identity(); }

// An open file, closed with the last read that holds it.
struct OpenFile {
  explicit OpenFile(int descriptor) : fd(descriptor) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { ::close(fd); }
  int fd;
};

// Reads `file` when it is a regular file within the bound. Its type is
// checked before it is opened, so a FIFO or a device is never opened, and
// again on what was opened, so a swap in between is caught; the open never
// blocks. `followLink` only for a link already known to be one.
void readRegular(const QString& file, bool followLink, SettingsFileRead& read) {
  struct stat st {};
  const QByteArray name = encoded(file);
  if ((followLink ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0) {
    read.kind = errno == ENOENT ? SettingsFileRead::Kind::missing : SettingsFileRead::Kind::unreadable;
    read.error = systemError(errno);
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    read.kind = SettingsFileRead::Kind::notRegular;
    return;
  }
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW);
  const int fd = ::open(name.constData(), flags);
  if (fd < 0) {
    read.kind = errno == ENOENT ? SettingsFileRead::Kind::missing : SettingsFileRead::Kind::unreadable;
    read.error = systemError(errno);
    return;
  }
  auto open = std::make_shared<const OpenFile>(fd);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    read.kind = SettingsFileRead::Kind::notRegular;
    return;
  }
  read.held = std::move(open);
  const SettingsFileIdentity identity = identityOf(st);
  read.device = identity.device;
  read.inode = identity.inode;
  read.modifiedNs = modifiedNs(st);
  if (st.st_size > kMaxSettingsFileBytes) {
    read.kind = SettingsFileRead::Kind::tooLarge;
    return;
  }
  // One byte over the bound tells a file that grew since fstat.
  QByteArray bytes(kMaxSettingsFileBytes + 1, Qt::Uninitialized);
  qint64 got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read.kind = SettingsFileRead::Kind::unreadable;
      read.error = systemError(errno);
      return;
    }
    if (n == 0) break;
    got += n;
  }
  if (got > kMaxSettingsFileBytes) {
    read.kind = SettingsFileRead::Kind::tooLarge;
    return;
  }
  bytes.truncate(got);
  read.bytes = std::move(bytes);
  if (read.bytes.trimmed().isEmpty()) {
    read.kind = SettingsFileRead::Kind::empty;
    return;
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(read.bytes, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    read.kind = SettingsFileRead::Kind::malformed;
    return;
  }
  read.kind = SettingsFileRead::Kind::settings;
  read.object = document.object();
}

// Whether `name` is still the file `read` found, with the content it had.
bool stillAsRead(const QString& name, const SettingsFileRead& read) {
  struct stat st {};
  if (::lstat(encoded(name).constData(), &st) != 0 || !sameFile(st, read)) return false;
  SettingsFileRead again;
  readRegular(name, false, again);
  return again.kind == read.kind && sameFile(st, again) && again.modifiedNs == read.modifiedNs &&
         again.bytes == read.bytes;
}

bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// A new owner-only file beside `target` holding `bytes`, flushed to disk.
// Its name, and its inode in `inode`; empty with `error` set when it failed.
QString writeBeside(const QString& target, const QByteArray& bytes, quint64& inode, QString& error) {
  const QFileInfo info(target);
  QByteArray name = encoded(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
  // mkostemp creates it 0600 before any byte is in it.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    error = systemError(errno);
    return {};
  }
  const auto closeFd = qScopeGuard([fd] { ::close(fd); });
  const auto fail = [&](const QString& why) {
    error = why;
    ::unlink(name.constData());
    return QString();
  };
  qint64 written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(systemError(errno));
    if (n == 0) return fail(QStringLiteral("the disk took only part of the file"));
    written += n;
  }
  if (::fchmod(fd, 0600) != 0 || ::fdatasync(fd) != 0) return fail(systemError(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(systemError(errno));
  inode = st.st_ino;
  return QFile::decodeName(name);
}

using Outcome = SettingsFileReplace::Outcome;

// Where nothing was read: the new file goes in only if none appeared since.
SettingsFileReplace placeNew(const QString& fresh, const QString& target) {
  const QByteArray from = encoded(fresh);
  const QByteArray to = encoded(target);
  const auto cleanUp = qScopeGuard([&] { ::unlink(from.constData()); });
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return {Outcome::replaced, {}};
  if (errno == EEXIST) return {Outcome::moved, {}};
  if (!unsupported(errno)) return {Outcome::failed, systemError(errno)};
  // A file system without it: a hard link refuses an existing name as well.
  if (::link(from.constData(), to.constData()) == 0) return {Outcome::replaced, {}};
  if (errno == EEXIST) return {Outcome::moved, {}};
  return {Outcome::failed, systemError(errno)};
}

}  // namespace

SettingsFileRead readSettingsFile(const QString& path) {
  SettingsFileRead read;
  read.path = path;
  read.target = path;
  struct stat st {};
  if (::lstat(encoded(path).constData(), &st) != 0) {
    read.kind = errno == ENOENT ? SettingsFileRead::Kind::missing : SettingsFileRead::Kind::unreadable;
    read.error = systemError(errno);
    return read;
  }
  if (!S_ISLNK(st.st_mode)) {
    readRegular(path, false, read);
    return read;
  }
  // A link (a dotfiles manager's) is followed only to a settings file.
  read.throughLink = true;
  read.target = QFileInfo(path).canonicalFilePath();
  if (read.target.isEmpty()) {
    read.target = QFileInfo(path).symLinkTarget();
    read.kind = SettingsFileRead::Kind::notSettings;
    return read;
  }
  readRegular(read.target, true, read);
  if (read.kind != SettingsFileRead::Kind::settings && read.kind != SettingsFileRead::Kind::empty) {
    read.kind = SettingsFileRead::Kind::notSettings;
    read.bytes.clear();
  }
  return read;
}

SettingsFileRead readSettledSettingsFile(const QString& path) {
  // An editor's write in place takes far less than this; a file still not
  // whole after it was left so.
  constexpr int kLooks = 20;
  constexpr auto kBetweenLooks = std::chrono::milliseconds(5);
  SettingsFileRead read = readSettingsFile(path);
  for (int look = 1; look < kLooks; ++look) {
    if (read.kind != SettingsFileRead::Kind::empty && read.kind != SettingsFileRead::Kind::malformed) break;
    std::this_thread::sleep_for(kBetweenLooks);
    read = readSettingsFile(path);
  }
  return read;
}

QString whyNotWritable(const SettingsFileRead& read) {
  using Kind = SettingsFileRead::Kind;
  switch (read.kind) {
    case Kind::notSettings:
      return QStringLiteral("\u201c%1\u201d is a link to \u201c%2\u201d, which is not a settings file")
          .arg(read.path, read.target);
    case Kind::notRegular: return QStringLiteral("\u201c%1\u201d is not a regular file").arg(read.target);
    case Kind::tooLarge:
      return QStringLiteral("\u201c%1\u201d is larger than %2 MiB, far more than a settings file")
          .arg(read.target)
          .arg(kMaxSettingsFileBytes / (1024 * 1024));
    case Kind::unreadable: return QStringLiteral("\u201c%1\u201d could not be read (%2)").arg(read.target, read.error);
    case Kind::missing:
    case Kind::settings:
    case Kind::empty:
    case Kind::malformed: return {};
  }
  return {};
}

namespace {

std::function<void(SettingsReplaceMoment)>& replaceHook() {
  static std::function<void(SettingsReplaceMoment)> hook;
  return hook;
}

void reach(SettingsReplaceMoment moment) {
  if (replaceHook()) replaceHook()(moment);
}

}  // namespace

void setSettingsReplaceHookForTesting(std::function<void(SettingsReplaceMoment)> hook) { replaceHook() = std::move(hook); }

void setFileIdentityHookForTesting(std::function<SettingsFileIdentity(SettingsFileIdentity)> numbering) {
  identityHook() = std::move(numbering);
}

SettingsFileReplace replaceSettingsFile(const SettingsFileRead& read, const QByteArray& bytes,
                                        FormerSettingsFile* former, bool yieldToAnEdit) {
  if (const QString why = whyNotWritable(read); !why.isEmpty()) return {Outcome::failed, why};
  if (read.kind == SettingsFileRead::Kind::malformed)
    return {Outcome::failed, QStringLiteral("the file is not a settings file; keep it aside first")};
  quint64 freshInode = 0;
  QString error;
  const QString fresh = writeBeside(read.target, bytes, freshInode, error);
  if (fresh.isEmpty()) return {Outcome::failed, error};
  if (read.kind == SettingsFileRead::Kind::missing) return placeNew(fresh, read.target);

  const QByteArray from = encoded(fresh);
  const QByteArray to = encoded(read.target);
  const auto cleanUp = qScopeGuard([&] { ::unlink(from.constData()); });
  reach(SettingsReplaceMoment::beforeSwap);
  // Swapped, not renamed over: the file that was there (the one read, or
  // one another program put in since) stays in hand, and what was written
  // into it (before the swap or just after) is taken in as a late edit.
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
    FormerSettingsFile displaced(fresh, read.bytes);
    // A writer that writes in place goes on writing into the file it has
    // open, now out of place, where its edit is found; one that renamed a
    // new copy in had read the file first and is given way to.
    const bool renamedIn = displaced.isOpen() && displaced.identity() != read.identity();
    if (!yieldToAnEdit || !renamedIn || displaced.unchanged()) {
      if (former) *former = std::move(displaced);
      return {Outcome::replaced, {}};
    }
    reach(SettingsReplaceMoment::afterSwap);
    // A new copy landed since the read. Put back at once, it is never out of
    // sight long enough for another writer to read our copy, which lacks
    // it, and build on that.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0) {
      if (former) *former = std::move(displaced);
      return {Outcome::replaced, {}};
    }
    FormerSettingsFile ours(fresh, bytes);
    if (ours.unchanged()) {
      if (former) *former = std::move(ours);
      SettingsFileReplace moved{Outcome::moved, {}, displaced.takeLateEdit(), displaced.identity()};
      reach(SettingsReplaceMoment::afterUndo);
      return moved;
    }
    // Another writer did build on our copy in that moment (wrote into it or
    // put its own in its place): that is the newest file, and goes back in
    // place; the edit it lacks is in the file that comes out again.
    reach(SettingsReplaceMoment::beforeSwapBack);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0) {
      if (former) *former = std::move(ours);
      return {Outcome::moved, {}, displaced.takeLateEdit(), displaced.identity()};
    }
    if (former) *former = FormerSettingsFile(fresh, read.bytes);
    // The copy renamed in since the read stood in front of the newest for
    // that moment: a writer that read it then lacks what the newest changed.
    SettingsFileReplace replaced{Outcome::replaced, {}};
    const std::optional<LateSettingsEdit> stoodIn = displaced.takeLateEdit();
    if (std::optional<LateSettingsEdit> newest = ours.takeLateEdit(); stoodIn && newest) {
      newest->before = stoodIn->after;
      replaced.putBack = std::move(newest);
    }
    return replaced;
  }
  if (!unsupported(errno)) return {Outcome::failed, systemError(errno)};
  // A file system that cannot swap: the check comes right before the rename.
  if (!stillAsRead(read.target, read)) return {Outcome::moved, {}};
  if (former) *former = FormerSettingsFile(read.target, read.bytes);
  if (::rename(from.constData(), to.constData()) != 0) return {Outcome::failed, systemError(errno)};
  return {Outcome::replaced, {}};
}

FormerSettingsFile::FormerSettingsFile(const QString& name, QByteArray held)
    : m_fd(::open(encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)),
      m_bytes(std::move(held)) {}

FormerSettingsFile::FormerSettingsFile(FormerSettingsFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_bytes(std::move(other.m_bytes)),
      m_standIn(std::move(other.m_standIn)),
      m_keptAside(std::move(other.m_keptAside)) {}

FormerSettingsFile& FormerSettingsFile::operator=(FormerSettingsFile&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_bytes = std::move(other.m_bytes);
    m_standIn = std::move(other.m_standIn);
    m_keptAside = std::move(other.m_keptAside);
  }
  return *this;
}

FormerSettingsFile::~FormerSettingsFile() {
  if (m_fd >= 0) ::close(m_fd);
}

QByteArray FormerSettingsFile::content() const {
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxSettingsFileBytes) return {};
  QByteArray bytes(st.st_size, Qt::Uninitialized);
  qint64 got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(m_fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got), got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  bytes.truncate(got);
  return bytes;
}

SettingsFileIdentity FormerSettingsFile::identity() const {
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return {};
  return identityOf(st);
}

std::optional<QByteArray> FormerSettingsFile::takeUnreadableEdit() {
  if (m_fd < 0) return std::nullopt;
  const QByteArray bytes = content();
  if (bytes.trimmed().isEmpty() || bytes == m_bytes || bytes == m_keptAside || QJsonDocument::fromJson(bytes).isObject())
    return std::nullopt;
  m_keptAside = bytes;
  return bytes;
}

bool FormerSettingsFile::unchanged() const { return m_fd >= 0 && content() == m_bytes; }

bool FormerSettingsFile::awaitsAnEdit() const {
  return m_fd >= 0 && (!QJsonDocument::fromJson(m_bytes).isObject() || !unchanged());
}

void FormerSettingsFile::standInForHalfWritten(QByteArray lastWhole) {
  if (!QJsonDocument::fromJson(m_bytes).isObject()) m_standIn = std::move(lastWhole);
}

std::optional<LateSettingsEdit> FormerSettingsFile::takeLateEdit() {
  // Its content is compared whole: a rewrite in place within one tick of
  // the clock leaves its time as it was.
  if (m_fd < 0) return std::nullopt;
  const QByteArray bytes = content();
  // Half-written, it is looked at again later.
  const QJsonDocument document = QJsonDocument::fromJson(bytes);
  if (!document.isObject() || bytes == m_bytes) return std::nullopt;
  const QByteArray& before = m_standIn.isEmpty() ? m_bytes : m_standIn;
  LateSettingsEdit edit{QJsonDocument::fromJson(before).object(), document.object()};
  if (struct stat st {}; ::fstat(m_fd, &st) == 0) {
    edit.file = identityOf(st);
    edit.modifiedNs = modifiedNs(st);
  }
  m_bytes = bytes;
  m_standIn.clear();
  return edit;
}

SettingsFileLock::SettingsFileLock(const QString& path) : m_path(path + QStringLiteral(".lock")) {
  m_fd = ::open(encoded(m_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
  if (m_fd < 0) {
    m_error = QStringLiteral("the lock file \u201c%1\u201d could not be opened (%2)").arg(m_path, systemError(errno));
    return;
  }
  tryTake();
}

bool SettingsFileLock::tryTake() {
  if (m_fd < 0) return false;
  m_held = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
  if (!m_held && errno != EWOULDBLOCK && errno != EINTR)
    m_error = QStringLiteral("the lock file \u201c%1\u201d could not be locked (%2)").arg(m_path, systemError(errno));
  return m_held;
}

bool SettingsFileLock::waitForTurn(const std::function<bool()>& giveUp) {
  constexpr auto kBetweenTries = std::chrono::milliseconds(10);
  while (!m_held && busy()) {
    if (tryTake() || giveUp()) break;
    std::this_thread::sleep_for(kBetweenTries);
  }
  return m_held;
}

SettingsFileLock::~SettingsFileLock() {
  if (m_fd >= 0) ::close(m_fd);  // closing lets the lock go
}

}  // namespace brevio
