#pragma once

#include "platform/core/Cancellation.h"
#include "platform/core/SharedTask.h"

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

// Runs decodes one at a time, in the order their calls reached the gate. A
// caller whose token is cancelled while it waits still waits for the decode
// before it, then skips its own. Main thread.
class DecodeGate {
 public:
  template <typename T>
  QCoro::Task<T> run(std::function<QCoro::Task<T>()> operation, CancellationToken token = {}) {
    // Held by the run as well: a caller may drop the gate (an abandoned
    // decode's gate is replaced) while a run still waits on it.
    const std::shared_ptr<Tail> tail = m_tail;
    const std::optional<SharedTask<Unit>> previous = *tail;
    const SharedTask<T> work = SharedTask<T>::start([previous, operation, token](CancellationToken) -> QCoro::Task<T> {
      if (previous) {
        QCoro::Task<void> waiting = previous->settle();
        co_await std::move(waiting);
      }
      if (token.isCancelled()) throw TaskCancelledInGate();
      QCoro::Task<T> running = operation();
      co_return co_await std::move(running);
    });
    const SharedTask<Unit> marker = SharedTask<Unit>::start([work](CancellationToken) -> QCoro::Task<Unit> {
      QCoro::Task<void> settling = work.settle();
      co_await std::move(settling);
      co_return Unit{};
    });
    *tail = marker;
    std::exception_ptr failure;
    std::optional<T> value;
    try {
      QCoro::Task<T> waiting = work.wait();
      value = co_await std::move(waiting);
    } catch (...) {
      failure = std::current_exception();
    }
    if (*tail == marker) tail->reset();
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*value);
  }

  bool isIdle() const { return !m_tail->has_value(); }

  // What a cancelled caller's operation throws instead of running.
  class TaskCancelledInGate : public std::runtime_error {
   public:
    TaskCancelledInGate() : std::runtime_error("The decode was cancelled before it ran.") {}
  };

 private:
  using Tail = std::optional<SharedTask<Unit>>;
  std::shared_ptr<Tail> m_tail = std::make_shared<Tail>();
};

}  // namespace brevio
