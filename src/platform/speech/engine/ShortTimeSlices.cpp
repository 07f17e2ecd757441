#include "platform/speech/engine/ShortTimeSlices.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brevio::engine {

namespace {

// The kernel's struct sched_attr: its header clashes with glibc's <sched.h>,
// and glibc declares neither call.
struct sched_attr {
  std::uint32_t size = sizeof(sched_attr);
  std::uint32_t sched_policy = 0;
  std::uint64_t sched_flags = 0;
  std::int32_t sched_nice = 0;
  std::uint32_t sched_priority = 0;
  std::uint64_t sched_runtime = 0;  // for the fair policies, the time slice
  std::uint64_t sched_deadline = 0;
  std::uint64_t sched_period = 0;
  std::uint32_t sched_util_min = 0;
  std::uint32_t sched_util_max = 0;
};

bool readAttributes(sched_attr& attributes) {
  attributes = sched_attr{};
  return syscall(SYS_sched_getattr, 0, &attributes, sizeof(attributes), 0) == 0;
}

}  // namespace

void runInShortTimeSlices() {
  thread_local bool asked = false;
  if (asked) return;
  asked = true;
  sched_attr attributes;
  if (!readAttributes(attributes) || attributes.sched_policy != SCHED_OTHER) return;
  sched_attr shorter;
  shorter.sched_policy = SCHED_OTHER;
  // Linux keeps a nice value per thread: the one read is this thread's.
  shorter.sched_nice = attributes.sched_nice;
  shorter.sched_runtime = kEngineTimeSliceNanoseconds;
  // Refused (an older kernel, a seccomp filter): the default slice stays.
  syscall(SYS_sched_setattr, 0, &shorter, 0);
}

std::optional<std::uint64_t> timeSliceOfThisThread() {
  sched_attr attributes;
  if (!readAttributes(attributes)) return std::nullopt;
  return attributes.sched_runtime;
}

}  // namespace brevio::engine
