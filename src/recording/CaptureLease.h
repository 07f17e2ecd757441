#pragma once

#include <mutex>

namespace brevio {

// The meeting engine's claim on the microphone while its own capture runs.
// While any lease is outstanding the pre-roll does not start its own
// microphone, so the two never fight over the input device.
//
// Taking a lease is the holder's part, on the main thread: raise the count
// with `raiseOutstanding()` first, let the pre-roll go, then create the lease
// and keep it until capture stops.
class CaptureLease {
 public:
  // Leases taken and not yet released; main thread only.
  static int outstanding();
  static void raiseOutstanding();

  CaptureLease() = default;
  CaptureLease(const CaptureLease&) = delete;
  CaptureLease& operator=(const CaptureLease&) = delete;

  // Callable from any thread, any number of times; only the first lowers the
  // count, and it does so asynchronously on the main thread.
  void release();
  bool isSpent() const;

 private:
  mutable std::mutex m_lock;
  bool m_spent = false;
};

}  // namespace brevio
