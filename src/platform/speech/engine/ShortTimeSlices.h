#pragma once

#include <cstdint>
#include <optional>

namespace brevio::engine {

// The time slice the engine's threads ask of the kernel's fair scheduler:
// the shortest it grants.
inline constexpr std::uint64_t kEngineTimeSliceNanoseconds = 100'000;

// Has the kernel run the calling thread in slices of kEngineTimeSliceNanoseconds,
// once per thread (later calls cost a thread-local read). A pool job ends
// when its last slice of work does: on a machine whose other work fills the
// cores, a thread taken off its core mid-slice holds every other thread of
// the job until it runs again, a whole time slice of that other work later,
// and a pass runs hundreds of jobs. The fair scheduler (EEVDF) runs first the
// thread whose slice would end first, so a thread in short slices gets its
// core back sooner; each thread still gets only its weight's share of the
// processor, so the machine's other work loses no time to it. The thread's
// nice value is kept, and a thread under any other policy than the usual one
// (batch, idle, real-time) is left as it is, as is one on a kernel that does
// not take the request.
void runInShortTimeSlices();

// The calling thread's time slice as the kernel reports it (0 for the
// default, on kernels that report none); nothing when it could not be read.
std::optional<std::uint64_t> timeSliceOfThisThread();

}  // namespace brevio::engine
