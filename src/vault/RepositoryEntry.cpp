#include "vault/RepositoryEntry.h"

#include <QFile>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <cstdlib>
#include <cstring>

namespace brevio {

namespace {

// Larger than this, git does not read a file that points at a repository.
constexpr off_t kMaxGitFileBytes = 1 << 20;

enum class Verdict { no, yes, gitStops };

// Git's own isspace(): its character table knows only these four as blanks.
bool isGitBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool searchable(const QByteArray& folder) { return ::access(folder.constData(), X_OK) == 0; }

// read() until `size` bytes or the end, as git's read_in_full() does.
ssize_t readInFull(int fd, char* buffer, size_t size) {
  size_t total = 0;
  while (total < size) {
    const ssize_t got = ::read(fd, buffer + total, size - total);
    if (got < 0) return -1;
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(total);
}

// At most `limit` bytes of a regular file, opened without waiting: a far
// side's FIFO or device in place of a file must never hold up the git runs
// of the notes folder. nullopt for anything but a regular file.
std::optional<QByteArray> readRegularFile(const QByteArray& path, size_t limit) {
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<QByteArray> bytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    QByteArray buffer(static_cast<qsizetype>(limit), '\0');
    const ssize_t length = readInFull(fd, buffer.data(), limit);
    if (length >= 0) bytes = buffer.first(length);
  }
  ::close(fd);
  return bytes;
}

QByteArray realPathOf(const QByteArray& path) {
  char* resolved = ::realpath(path.constData(), nullptr);
  if (!resolved) return {};
  QByteArray real(resolved);
  std::free(resolved);
  return real;
}

// The most links git follows on one path: glibc's MAXSYMLINKS, which git's
// own limit yields to.
constexpr int kMaxLinks = 20;

void stripLastComponent(QByteArray& resolved) {
  const qsizetype slash = resolved.lastIndexOf('/');
  resolved.truncate(slash > 0 ? slash : 1);
}

// The path with every link resolved, as git's strbuf_realpath() makes it,
// which is not realpath(3): a last component that does not exist is taken
// as it is written, and ".." strips what was resolved so far without asking
// the kernel. nullopt where git dies.
std::optional<QByteArray> gitRealPath(const QByteArray& path) {
  if (path.isEmpty()) return std::nullopt;
  QByteArray resolved = "/";
  QByteArray remaining = path;
  if (!path.startsWith('/')) {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return std::nullopt;
    resolved = cwd;
    std::free(cwd);
  }
  int links = 0;
  while (!remaining.isEmpty()) {
    qsizetype start = 0;
    while (start < remaining.size() && remaining[start] == '/') ++start;
    qsizetype end = start;
    while (end < remaining.size() && remaining[end] != '/') ++end;
    const QByteArray next = remaining.mid(start, end - start);
    remaining.remove(0, end);
    if (next.isEmpty() || next == ".") continue;
    if (next == "..") {
      stripLastComponent(resolved);
      continue;
    }
    if (!resolved.endsWith('/')) resolved += '/';
    resolved += next;
    struct stat info {};
    if (::lstat(resolved.constData(), &info) != 0) {
      if (errno != ENOENT || !remaining.isEmpty()) return std::nullopt;
      continue;
    }
    if (!S_ISLNK(info.st_mode)) continue;
    if (links++ > kMaxLinks) return std::nullopt;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(resolved.constData(), target, sizeof target);
    if (length < 0 || length >= static_cast<ssize_t>(sizeof target)) return std::nullopt;
    QByteArray link(target, length);
    if (link.startsWith('/')) resolved = "/";
    else stripLastComponent(resolved);
    if (!remaining.isEmpty()) link += '/' + remaining;
    remaining = link;
  }
  return resolved;
}

// The folder whose objects/ and refs/ count: the repository itself, or the
// one its commondir file names.
std::optional<QByteArray> commonDirOf(const QByteArray& repository) {
  const QByteArray file = repository + "/commondir";
  // Git asks whether the file exists by lstat() (its file_exists()), then
  // reads it with links followed: a dangling link stops git.
  struct stat info {};
  if (::lstat(file.constData(), &info) != 0) return repository;
  std::optional<QByteArray> named = readRegularFile(file, PATH_MAX);
  if (!named || named->isEmpty()) return std::nullopt;
  while (!named->isEmpty() && (named->endsWith('\n') || named->endsWith('\r'))) named->chop(1);
  QByteArray folder(named->constData());  // git reads it as a C string
  if (!folder.startsWith('/')) folder = repository + '/' + folder;
  return gitRealPath(folder);
}

Verdict isGitDirectory(const QByteArray& suspect) {
  const QByteArray head = suspect.endsWith('/') ? suspect + "HEAD" : suspect + "/HEAD";
  if (!isGitHead(head)) return Verdict::no;
  const std::optional<QByteArray> common = commonDirOf(suspect);
  if (!common) return Verdict::gitStops;
  return searchable(*common + "/objects") && searchable(*common + "/refs") ? Verdict::yes : Verdict::no;
}

// The repository a "gitdir: " file names, as git's read_gitfile() reads it;
// nullopt where git stops.
std::optional<QByteArray> gitFileTarget(const QByteArray& path) {
  struct stat info {};
  if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxGitFileBytes) {
    return std::nullopt;
  }
  const std::optional<QByteArray> read = readRegularFile(path, static_cast<size_t>(kMaxGitFileBytes) + 1);
  if (!read || read->size() != info.st_size) return std::nullopt;
  QByteArray bytes = *read;
  // Compared as C strings: a NUL ends what git sees.
  if (std::strncmp(bytes.constData(), "gitdir: ", 8) != 0) return std::nullopt;
  qsizetype length = bytes.size();
  while (bytes[length - 1] == '\n' || bytes[length - 1] == '\r') --length;
  if (length < 9) return std::nullopt;
  bytes.truncate(length);
  QByteArray folder(bytes.constData() + 8);
  const qsizetype slash = path.lastIndexOf('/');
  if (!folder.startsWith('/') && slash >= 0) folder = path.first(slash + 1) + folder;
  if (isGitDirectory(folder) != Verdict::yes) return std::nullopt;
  return gitRealPath(folder);
}

}  // namespace

bool isGitHead(const QByteArray& path) {
  struct stat info {};
  if (::lstat(path.constData(), &info) != 0) return false;
  char buffer[256];
  if (S_ISLNK(info.st_mode)) {
    const ssize_t length = ::readlink(path.constData(), buffer, sizeof(buffer) - 1);
    return length >= 5 && std::memcmp(buffer, "refs/", 5) == 0;
  }
  // Git reads a HEAD of any kind; one it would wait on is none here.
  const std::optional<QByteArray> read = readRegularFile(path, sizeof(buffer) - 1);
  if (!read) return false;
  std::memcpy(buffer, read->constData(), static_cast<size_t>(read->size()));
  buffer[read->size()] = '\0';
  if (std::strncmp(buffer, "ref:", 4) == 0) {
    const char* name = buffer + 4;
    while (isGitBlank(*name)) ++name;
    if (std::strncmp(name, "refs/", 5) == 0) return true;
  }
  constexpr int kHexLength = 40;
  for (int i = 0; i < kHexLength; ++i) {
    if (!isHexDigit(buffer[i])) return false;
  }
  return true;
}

std::optional<EnteredRepository> repositoryGitEnters(const QString& path) {
  QByteArray base = QFile::encodeName(path);
  while (base.size() > 1 && base.endsWith('/')) base.chop(1);
  if (base.isEmpty() || base.startsWith('~') || base.size() >= PATH_MAX) return std::nullopt;
  for (const char* suffix : {"/.git", "", ".git/.git", ".git"}) {
    const QByteArray candidate = base + suffix;
    struct stat info {};
    if (::stat(candidate.constData(), &info) != 0) continue;
    if (S_ISREG(info.st_mode)) {
      const std::optional<QByteArray> target = gitFileTarget(candidate);
      if (!target) return std::nullopt;
      return EnteredRepository{QFile::decodeName(candidate), QFile::decodeName(*target), true};
    }
    if (!S_ISDIR(info.st_mode)) continue;
    const Verdict verdict = isGitDirectory(candidate);
    if (verdict == Verdict::gitStops) return std::nullopt;
    if (verdict == Verdict::no) continue;
    const QByteArray real = realPathOf(candidate);
    if (real.isEmpty()) return std::nullopt;
    return EnteredRepository{QFile::decodeName(candidate), QFile::decodeName(real), false};
  }
  return std::nullopt;
}

}  // namespace brevio
