#pragma once

#include <QObject>

#include <coroutine>
#include <deque>

namespace brevio {

// Keeps the team store's membership changes from interleaving where they
// await the service: a first-in, first-out lock with hand-off. A leaving
// holder passes the gate straight to the oldest waiter, so a newcomer never
// overtakes one. No timeout, no cancellation, not re-entrant. Lives on the
// store's thread; waiters resume there from its event loop.
class MembershipGate {
 public:
  struct Entry {
    MembershipGate* gate;
    bool await_ready() const noexcept { return gate->tryTake(); }
    void await_suspend(std::coroutine_handle<> waiter) { gate->m_waiters.push_back(waiter); }
    void await_resume() const noexcept {}
  };

  // Leaves the gate when it goes out of scope, on every way out.
  class Held {
   public:
    explicit Held(MembershipGate& gate) : m_gate(gate) {}
    ~Held() { m_gate.leave(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    MembershipGate& m_gate;
  };

  // `co_await gate.enter();` returns holding the gate.
  Entry enter() { return Entry{this}; }
  void leave();

  bool isBusy() const { return m_busy; }
  qsizetype waiting() const { return static_cast<qsizetype>(m_waiters.size()); }

 private:
  bool tryTake();

  QObject m_context;
  bool m_busy = false;
  std::deque<std::coroutine_handle<>> m_waiters;
};

}  // namespace brevio
