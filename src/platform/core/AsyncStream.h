#pragma once

#include "platform/core/ThreadContext.h"

#include <QMutex>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>

namespace brevio {

enum class StreamBuffering {
  NewestOnly,  // a slow consumer sees only the latest value
  Unbounded,   // every value is kept until read
};

// A stream of values from any number of producers (any thread) to one
// consumer coroutine, which is resumed on the thread it awaited from.
// Copies share the same stream.
template <typename T>
class AsyncStream {
 public:
  explicit AsyncStream(StreamBuffering buffering = StreamBuffering::Unbounded)
      : m_state(std::make_shared<State>(buffering)) {}

  void yield(T value) {
    std::coroutine_handle<> waiter;
    QObject* context = nullptr;
    {
      QMutexLocker lock(&m_state->mutex);
      if (m_state->finished) return;
      if (m_state->buffering == StreamBuffering::NewestOnly) m_state->values.clear();
      m_state->values.push_back(std::move(value));
      waiter = std::exchange(m_state->waiter, nullptr);
      context = m_state->waiterContext;
    }
    if (waiter) resume(waiter, context);
  }

  // Ends the stream: values already buffered are still delivered, then next()
  // yields nothing.
  void finish() {
    std::coroutine_handle<> waiter;
    QObject* context = nullptr;
    {
      QMutexLocker lock(&m_state->mutex);
      if (m_state->finished) return;
      m_state->finished = true;
      waiter = std::exchange(m_state->waiter, nullptr);
      context = m_state->waiterContext;
    }
    if (waiter) resume(waiter, context);
  }

  bool isFinished() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->finished;
  }

  QCoro::Task<std::optional<T>> next() {
    // A named awaiter: GCC 12 may destroy a temporary one twice.
    NextAwaiter awaiter{m_state};
    co_return co_await awaiter;
  }

 private:
  struct State {
    explicit State(StreamBuffering b) : buffering(b) {}
    QMutex mutex;
    StreamBuffering buffering;
    std::deque<T> values;
    bool finished = false;
    std::coroutine_handle<> waiter;
    QObject* waiterContext = nullptr;
  };

  struct NextAwaiter {
    std::shared_ptr<State> state;
    bool await_ready() {
      QMutexLocker lock(&state->mutex);
      return !state->values.empty() || state->finished;
    }
    bool await_suspend(std::coroutine_handle<> handle) {
      QMutexLocker lock(&state->mutex);
      if (!state->values.empty() || state->finished) return false;
      state->waiter = handle;
      state->waiterContext = threadContext();
      return true;
    }
    std::optional<T> await_resume() {
      QMutexLocker lock(&state->mutex);
      if (state->values.empty()) return std::nullopt;
      T value = std::move(state->values.front());
      state->values.pop_front();
      return value;
    }
  };

  static void resume(std::coroutine_handle<> waiter, QObject* context) {
    postTo(context, [waiter] { waiter.resume(); });
  }

  std::shared_ptr<State> m_state;
};

}  // namespace brevio
