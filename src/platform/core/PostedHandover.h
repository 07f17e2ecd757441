#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace brevio {

// Work handed to another thread through Qt (a posted event, a queued call, a
// job of Qt's thread pool) is ordered after what its poster wrote by a lock
// inside Qt, a futex that a thread checker cannot see. Each job is handed
// over through a gate of its own as well (jobs share one when their addresses
// collide): the poster releases it once the job is made at the place it will
// run from, the job acquires it before it touches anything, so the order Qt
// keeps is one the checker sees too. An uncontended atomic add per copy of
// the job and a load, beside Qt's own lock and allocation.
std::atomic<std::uint64_t>& handoverGate(const void* job);

// `work` as a job handed over to whichever thread runs it. Every copy and
// move acquires the gate of its source first (Qt's thread pool moves the job
// again on the thread that runs it) and releases its own last (Qt copies the
// job into the call it allocates, and only then posts it). Whoever frees the
// job last, its poster as well as the thread it ran on (Qt counts a queued
// call's references inside itself), first acquires its gate and reads a flag
// the job set once it had run.
template <typename Work>
class HandedOverWork {
 public:
  explicit HandedOverWork(Work work) : m_work(std::move(work)) { release(); }
  HandedOverWork(const HandedOverWork& other) : m_taken(other), m_work(other.m_work) { release(); }
  HandedOverWork(HandedOverWork&& other) noexcept(std::is_nothrow_move_constructible_v<Work>)
      : m_taken(other), m_work(std::move(other.m_work)) {
    release();
  }
  HandedOverWork& operator=(const HandedOverWork&) = delete;
  HandedOverWork& operator=(HandedOverWork&&) = delete;
  ~HandedOverWork() {
    // Also when it never ran: Qt drops a queued call whose receiver is gone.
    handoverGate(this).load(std::memory_order_acquire);
    m_ran.load(std::memory_order_acquire);
  }

  void operator()() {
    handoverGate(this).load(std::memory_order_acquire);
    m_work();
    m_ran.store(true, std::memory_order_release);
  }

 private:
  // Made first, before the work is copied: acquires what the source's poster
  // released.
  struct Taken {
    Taken() = default;
    explicit Taken(const HandedOverWork& source) { handoverGate(&source).load(std::memory_order_acquire); }
  };

  void release() { handoverGate(this).fetch_add(1, std::memory_order_release); }

  [[no_unique_address]] Taken m_taken;
  Work m_work;
  std::atomic<bool> m_ran{false};
};

// `QThreadPool::start(handedOver(work))`: a job for a thread Qt picks.
template <typename Work>
HandedOverWork<std::decay_t<Work>> handedOver(Work&& work) {
  return HandedOverWork<std::decay_t<Work>>(std::forward<Work>(work));
}

}  // namespace brevio
