// The engine's threads in short time slices, at the policy and nice they had.
#include "platform/speech/engine/ShortTimeSlices.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>

#include <cstdio>

#include <thread>

namespace brevio::engine {
namespace {

struct Scheduling {
  int policy = -1;
  int nice = 0;
  std::optional<std::uint64_t> slice;
};

Scheduling schedulingNow() {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  return {sched_getscheduler(0), errno == 0 ? nice : -100, timeSliceOfThisThread()};
}

// Whether the kernel keeps a slice a thread asks for itself: Linux 6.12 on.
bool kernelKeepsAThreadsOwnSlice() {
  utsname name{};
  int major = 0, minor = 0;
  if (uname(&name) != 0 || std::sscanf(name.release, "%d.%d", &major, &minor) != 2) return false;
  return major > 6 || (major == 6 && minor >= 12);
}

// On a thread of its own (the request is made once per thread): the thread
// put at `policy` and `nice`, its scheduling before and after the request,
// made twice.
std::pair<Scheduling, Scheduling> askedOnAThreadAt(int policy, int nice) {
  std::pair<Scheduling, Scheduling> seen;
  std::thread([&] {
    const sched_param none{};
    EXPECT_EQ(sched_setscheduler(0, policy, &none), 0);
    EXPECT_EQ(setpriority(PRIO_PROCESS, 0, nice), 0);
    seen.first = schedulingNow();
    runInShortTimeSlices();
    runInShortTimeSlices();
    seen.second = schedulingNow();
  }).join();
  return seen;
}

TEST(ShortTimeSlices, KeepEachThreadsPolicyAndNiceAndShortenOnlyTheUsualPolicysSlice) {
  const struct {
    int policy;
    int nice;
    bool shortened;
    const char* what;
  } cases[] = {
      {SCHED_OTHER, 0, true, "the usual policy"},
      {SCHED_OTHER, 7, true, "a lowered priority stays lowered"},
      {SCHED_BATCH, 3, false, "batch work is left as it is"},
      {SCHED_IDLE, 0, false, "idle work is not raised to the usual policy"},
  };
  const bool keeps = kernelKeepsAThreadsOwnSlice();
  for (const auto& c : cases) {
    const auto [before, after] = askedOnAThreadAt(c.policy, c.nice);
    EXPECT_EQ(after.policy, c.policy) << c.what;
    EXPECT_EQ(after.nice, before.nice) << c.what;
    if (!c.shortened) {
      EXPECT_EQ(after.slice, before.slice) << c.what;
    } else if (keeps) {
      EXPECT_EQ(after.slice, kEngineTimeSliceNanoseconds) << c.what;
    }
    // A kernel that keeps no slice of a thread's own says nothing of it here.
  }
}

}  // namespace
}  // namespace brevio::engine
