#include "platform/core/DescriptorRange.h"

#include <algorithm>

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

}  // namespace

int openDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return static_cast<int>(kLoopBound);
  return static_cast<int>(std::min(limit.rlim_cur, kLoopBound));
}

void closeDescriptorsFrom(int first, int limit) noexcept {
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0) return;
  for (int descriptor = first; descriptor < limit; ++descriptor) ::close(descriptor);
}

void closeOnExecFrom(int first, int limit) noexcept {
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int descriptor = first; descriptor < limit; ++descriptor) ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
}

}  // namespace brevio
