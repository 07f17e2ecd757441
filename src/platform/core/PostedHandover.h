#pragma once

#include <QThread>

#include <atomic>
#include <cstdint>
#include <utility>

namespace brevio {

// Work posted to another thread's event loop is ordered after what its
// poster wrote by the lock of that thread's event queue, a futex inside Qt
// that a thread checker cannot see. Each thread that receives posted work
// has a gate as well (threads share one when their addresses collide): the
// poster releases it once the job is made, the job acquires it before it
// touches anything, so the order Qt keeps is one the checker sees too. An
// uncontended atomic add and a load per job, beside Qt's own lock and
// allocation.
std::atomic<std::uint64_t>& postedWorkGate(const QThread* receiver);

// A posted job: `work`, handed over through its receiver's gate. The gate is
// released by every copy and move, as the last member made, because Qt copies
// the job into the queued call it allocates and only then posts it. Whoever
// drops the queued call last frees the job, the poster as well as the
// receiver (Qt counts its references inside itself): once the work has run,
// the job says so through a flag of its own, which its destruction reads
// first, as the last member is destroyed first.
template <typename Work>
class HandedOverWork {
 public:
  HandedOverWork(Work work, const QThread* receiver) : m_work(std::move(work)), m_handover(receiver) {}

  void operator()() {
    postedWorkGate(QThread::currentThread()).load(std::memory_order_acquire);
    m_work();
    m_handover.ran();
  }

 private:
  class Handover {
   public:
    explicit Handover(const QThread* receiver) : m_gate(&postedWorkGate(receiver)) { release(); }
    Handover(const Handover& other) : m_gate(other.m_gate) { release(); }
    Handover(Handover&& other) noexcept : m_gate(other.m_gate) { release(); }
    Handover& operator=(const Handover&) = delete;
    Handover& operator=(Handover&&) = delete;
    ~Handover() { m_ran.load(std::memory_order_acquire); }
    void ran() { m_ran.store(true, std::memory_order_release); }

   private:
    void release() const { m_gate->fetch_add(1, std::memory_order_release); }
    std::atomic<std::uint64_t>* m_gate;
    std::atomic<bool> m_ran{false};
  };

  Work m_work;
  Handover m_handover;  // declared last: made after the work it hands over
};

}  // namespace brevio
