#pragma once

#include "platform/core/Cancellation.h"
#include "platform/core/ThreadContext.h"

#include <QMutex>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brevio {

// The result of a task that has none.
struct Unit {};

// A one-shot value that any number of coroutines can wait for, from any
// thread; each waiter resumes on the thread it waited from, in a later turn
// of its event loop. The first `open` wins; later ones are ignored.
template <typename T>
class AsyncGate {
  struct State {
    QMutex mutex;
    std::optional<T> value;
    std::vector<std::pair<std::coroutine_handle<>, QObject*>> waiters;
  };

 public:
  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() {
      QMutexLocker lock(&state->mutex);
      return state->value.has_value();
    }
    bool await_suspend(std::coroutine_handle<> handle) {
      QMutexLocker lock(&state->mutex);
      if (state->value) return false;
      state->waiters.emplace_back(handle, threadContext());
      return true;
    }
    T await_resume() {
      QMutexLocker lock(&state->mutex);
      return *state->value;
    }
  };

  AsyncGate() : m_state(std::make_shared<State>()) {}

  // Returns whether this call opened the gate.
  bool open(T value) {
    std::vector<std::pair<std::coroutine_handle<>, QObject*>> waiters;
    {
      QMutexLocker lock(&m_state->mutex);
      if (m_state->value) return false;
      m_state->value = std::move(value);
      waiters.swap(m_state->waiters);
    }
    for (auto& [handle, context] : waiters) postTo(context, [handle] { handle.resume(); });
    return true;
  }

  bool isOpen() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->value.has_value();
  }

  // The awaiter is a named local: GCC 12 may destroy a temporary awaiter in
  // a co_await expression twice.
  QCoro::Task<T> wait() const {
    Awaiter awaiter{m_state};
    co_return co_await awaiter;
  }

 private:
  std::shared_ptr<State> m_state;
};

// A running coroutine that several callers can join: each `wait()` gets the
// same value or the same exception. The task runs to its end even when no
// one waits; `cancel()` only signals its token. Copies share the task.
template <typename T>
class SharedTask {
  struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
  };
  struct State {
    CancellationSource cancellation;
    AsyncGate<Outcome> gate;
  };

 public:
  using Body = std::function<QCoro::Task<T>(CancellationToken)>;

  static SharedTask start(Body body) {
    SharedTask task;
    task.m_state = std::make_shared<State>();
    auto running = run(task.m_state, std::move(body));
    Q_UNUSED(running);
    return task;
  }

  bool isValid() const { return m_state != nullptr; }
  bool isDone() const { return m_state && m_state->gate.isOpen(); }
  void cancel() const {
    if (m_state) m_state->cancellation.cancel();
  }
  bool isCancelled() const { return m_state && m_state->cancellation.isCancelled(); }

  // The task's value, or its exception rethrown.
  QCoro::Task<T> wait() const {
    const std::shared_ptr<State> state = m_state;
    Outcome outcome = co_await state->gate.wait();
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.value);
  }
  // Waits for the end and ignores the outcome.
  QCoro::Task<void> settle() const {
    const std::shared_ptr<State> state = m_state;
    co_await state->gate.wait();
  }

  bool operator==(const SharedTask& other) const { return m_state == other.m_state; }

 private:
  static QCoro::Task<void> run(std::shared_ptr<State> state, Body body) {
    Outcome outcome;
    try {
      outcome.value = co_await body(state->cancellation.token());
    } catch (...) {
      outcome.error = std::current_exception();
    }
    state->gate.open(std::move(outcome));
  }

  std::shared_ptr<State> m_state;
};

// Lets the event loop run once before going on (a scheduler yield).
QCoro::Task<void> yieldOnce();

}  // namespace brevio
