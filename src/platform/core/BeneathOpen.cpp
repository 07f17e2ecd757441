#include "platform/core/BeneathOpen.h"

#include <QList>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brevio {

namespace {

// openat2 may answer EAGAIN when a rename or mount raced with its walk.
constexpr int kRaceRetries = 16;

bool isPlainComponent(const QByteArray& part) { return !part.isEmpty() && part != "." && part != ".."; }

bool isPlainPath(const QByteArray& path) {
  if (path == ".") return true;
  if (path.contains('\0')) return false;
  const QList<QByteArray> parts = path.split('/');
  for (const QByteArray& part : parts) {
    if (!isPlainComponent(part)) return false;
  }
  return true;
}

// -1: not asked yet; 0: the kernel has no openat2; 1: it has.
std::atomic<int> g_openat2Available{-1};

int closeAndFail(int descriptor, int error) {
  if (descriptor >= 0) ::close(descriptor);
  return -error;
}

// O_PATH with O_NOFOLLOW opens a link itself instead of failing on it.
int refuseLink(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return closeAndFail(descriptor, errno);
  if (S_ISLNK(status.st_mode)) return closeAndFail(descriptor, ELOOP);
  return descriptor;
}

bool isLinkAt(int directory, const QByteArray& name) {
  struct stat status {};
  return ::fstatat(directory, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

int openBeneathByComponents(int directory, const QByteArray& path, int flags, mode_t mode) {
  if (!isPlainPath(path)) return -EINVAL;
  if (path == ".") return refuseLink(::openat(directory, ".", flags | O_CLOEXEC, mode));
  const QList<QByteArray> parts = path.split('/');
  int current = directory;
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
    const int next = ::openat(current, parts[i].constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int error = errno;
    if (next < 0 && error == ENOTDIR && isLinkAt(current, parts[i])) error = ELOOP;
    if (current != directory) ::close(current);
    if (next < 0) return -error;
    current = refuseLink(next);
    if (current < 0) return current;
  }
  const int opened = ::openat(current, parts.last().constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  int error = errno;
  // O_DIRECTORY on a link answers ENOTDIR where openat2 answers ELOOP.
  if (opened < 0 && error == ENOTDIR && isLinkAt(current, parts.last())) error = ELOOP;
  if (current != directory) ::close(current);
  if (opened < 0) return -error;
  return refuseLink(opened);
}

namespace {

long callOpenat2(int directory, const char* path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<quint64>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return ::syscall(SYS_openat2, directory, path, &how, sizeof how);
}

// Whether an EPERM from openat2 is the call itself being refused (a
// container runtime's seccomp filter answers EPERM for system calls it does
// not know) rather than the file: the folder itself, opened as a path,
// cannot be refused for any reason of its own.
bool openat2Refused(int directory) {
  const long opened = callOpenat2(directory, ".", O_PATH | O_DIRECTORY, 0);
  if (opened >= 0) {
    ::close(static_cast<int>(opened));
    return false;
  }
  return errno == EPERM || errno == ENOSYS;
}

}  // namespace

int openBeneath(int directory, const QByteArray& path, int flags, mode_t mode) {
  if (!isPlainPath(path)) return -EINVAL;
  if (g_openat2Available.load() != 0) {
    for (int attempt = 0; attempt < kRaceRetries; ++attempt) {
      const long opened = callOpenat2(directory, path.constData(), flags, mode);
      if (opened >= 0) {
        g_openat2Available.store(1);
        return static_cast<int>(opened);
      }
      const int error = errno;
      if (error == EINTR || error == EAGAIN) continue;
      if (error != ENOSYS && (error != EPERM || !openat2Refused(directory))) return -error;
      g_openat2Available.store(0);
      break;
    }
    if (g_openat2Available.load() != 0) return -EAGAIN;
  }
  return openBeneathByComponents(directory, path, flags, mode);
}

}  // namespace brevio
