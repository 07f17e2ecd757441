#include "platform/core/PostedHandover.h"

#include <array>
#include <cstddef>
#include <new>

namespace brevio {

namespace {

// Each gate on a cache line of its own, so that threads posting to different
// receivers do not contend; zero before any thread runs, so that no thread's
// first use reads as a race with another's.
struct alignas(64) Gate {
  std::atomic<std::uint64_t> handedOver;
};
constexpr std::size_t kGates = 256;
std::array<Gate, kGates> gates;

}  // namespace

std::atomic<std::uint64_t>& postedWorkGate(const QThread* receiver) {
  // A QThread's address, spread by Fibonacci hashing over the gates.
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(receiver));
  return gates[(address * 0x9E3779B97F4A7C15ULL) >> 56].handedOver;
}

}  // namespace brevio
