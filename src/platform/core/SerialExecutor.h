#pragma once

#include "platform/core/ThreadContext.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <type_traits>

namespace brevio {

// Resumes the awaiting coroutine on the thread that owns `context`. Without
// a context (the application has ended) it is never resumed: no event loop
// would run it.
struct ThreadHop {
  QObject* context;
  bool await_ready() const noexcept { return context && context->thread() == QThread::currentThread(); }
  void await_suspend(std::coroutine_handle<> handle) const {
    if (context) postTo(context, [handle] { handle.resume(); });
  }
  void await_resume() const noexcept {}
};

// `co_await onMainThread();` continues on the application's main thread.
ThreadHop onMainThread();

// Where work hops back to the main thread: an object of the main thread that
// is never destroyed, unlike the application object, so that work which ends
// while the process tears itself down finds it still there. Null while no
// application exists and none was made for one before.
QObject* mainThreadContext();

namespace detail {
template <typename T>
struct RunResult {
  using type = T;
};
template <typename T>
struct RunResult<QCoro::Task<T>> {
  using type = T;
};
}  // namespace detail

// A strand: its own thread with an event loop, where work runs one item at a
// time in the order it was posted. A coroutine that hops onto it may be
// interleaved with other work at each of its awaits, never in between.
// Used for the serialised services (vault git, speech engines, team store)
// and for the audio queues ("in.corvellan.Brevio.mix" …).
class SerialExecutor {
 public:
  explicit SerialExecutor(const QString& label);
  ~SerialExecutor();  // drains posted work, then stops the thread
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  QString label() const { return m_label; }
  bool isCurrent() const { return QThread::currentThread() == m_thread; }

  void post(std::function<void()> work);

  // `co_await executor.hop();` continues on the strand.
  ThreadHop hop() const { return ThreadHop{m_context}; }

  // Runs `work` on the strand and resumes the caller on the thread it awaited
  // from. `work` returns a value or QCoro::Task<T>.
  template <typename Work>
  auto run(Work work) -> QCoro::Task<typename detail::RunResult<std::invoke_result_t<Work>>::type>;

  // Blocks the caller until everything posted before has run (tests, shutdown).
  void drain();

 private:
  QString m_label;
  QThread* m_thread;
  QObject* m_context;
};

QObject* callerContext();

template <typename Work>
auto SerialExecutor::run(Work work) -> QCoro::Task<typename detail::RunResult<std::invoke_result_t<Work>>::type> {
  using Returned = std::invoke_result_t<Work>;
  using Result = typename detail::RunResult<Returned>::type;
  QObject* caller = callerContext();
  co_await hop();
  if constexpr (std::is_same_v<Returned, QCoro::Task<void>>) {
    co_await work();
    co_await ThreadHop{caller};
  } else if constexpr (std::is_void_v<Returned>) {
    work();
    co_await ThreadHop{caller};
  } else if constexpr (std::is_same_v<Returned, Result>) {
    Result result = work();
    co_await ThreadHop{caller};
    co_return result;
  } else {
    Result result = co_await work();
    co_await ThreadHop{caller};
    co_return result;
  }
}

}  // namespace brevio
