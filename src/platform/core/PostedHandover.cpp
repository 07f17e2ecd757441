#include "platform/core/PostedHandover.h"

#include <array>
#include <cstddef>

namespace brevio {

namespace {

// Each gate on a cache line of its own, so that threads handing over
// different jobs do not contend; zero before any thread runs, so that no
// thread's first use reads as a race with another's.
struct alignas(64) Gate {
  std::atomic<std::uint64_t> handedOver;
};
std::array<Gate, 256> gates;

}  // namespace

std::atomic<std::uint64_t>& handoverGate(const void* job) {
  // The job's address, spread by Fibonacci hashing over the gates.
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(job));
  return gates[(address * 0x9E3779B97F4A7C15ULL) >> 56].handedOver;
}

}  // namespace brevio
