#include "platform/core/DescriptorRange.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace brevio {
namespace {

// An unlimited or huge limit is looped over only this far: no descriptor
// this process holds is numbered higher in practice.
constexpr rlim_t kLoopBound = 1 << 20;

// The kernel's record of one directory entry, as getdents64 writes it.
struct DirectoryEntry {
  std::uint64_t inode;
  std::int64_t next;
  unsigned short length;
  unsigned char type;
  char name[1];
};

// The number a name of /proc/self/fd stands for, or -1 for "." and "..".
int descriptorNamed(const char* name) noexcept {
  if (*name < '0' || *name > '9') return -1;
  int descriptor = 0;
  for (; *name >= '0' && *name <= '9'; ++name) descriptor = descriptor * 10 + (*name - '0');
  return descriptor;
}

// Calls `act` on every open descriptor from `first` up, read from the
// kernel's own list, so that only what is open costs a call: a container's
// usual limit is a million, and a loop over every number runs a million
// calls for the few a process holds. Only system calls, for a forked child.
// The list is opened here, not before the fork: /proc/self is the process
// that opens it. When `act` closes, the list is read again from its start
// until a pass closes nothing, as a read after a close may skip an entry.
// False where the list cannot be read (no /proc): the caller loops.
template <typename Act>
bool forEachOpenDescriptor(int first, Act act) noexcept {
  const int listing = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, "/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing < 0) return false;
  alignas(DirectoryEntry) char buffer[2048];
  bool read = true;
  for (;;) {
    const long got = ::syscall(SYS_getdents64, listing, buffer, sizeof buffer);
    if (got < 0) {
      read = false;
      break;
    }
    if (got == 0) break;
    bool acted = false;
    for (long at = 0; at < got;) {
      DirectoryEntry entry{};
      std::memcpy(&entry, buffer + at, offsetof(DirectoryEntry, name));
      const int descriptor = descriptorNamed(buffer + at + offsetof(DirectoryEntry, name));
      at += entry.length;
      if (descriptor < first || descriptor == listing) continue;
      acted = act(descriptor) || acted;
    }
    if (acted && ::lseek(listing, 0, SEEK_SET) != 0) {
      read = false;
      break;
    }
  }
  ::syscall(SYS_close, listing);
  return read;
}

}  // namespace

int openDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return static_cast<int>(kLoopBound);
  return static_cast<int>(std::min(limit.rlim_cur, kLoopBound));
}

void closeDescriptorsFrom(int first, int limit) noexcept {
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0) return;
  if (forEachOpenDescriptor(first, [](int descriptor) {
        ::close(descriptor);
        return true;
      })) {
    return;
  }
  for (int descriptor = first; descriptor < limit; ++descriptor) ::close(descriptor);
}

void closeOnExecFrom(int first, int limit) noexcept {
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  if (forEachOpenDescriptor(first, [](int descriptor) {
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        return false;
      })) {
    return;
  }
  for (int descriptor = first; descriptor < limit; ++descriptor) ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
}

}  // namespace brevio
