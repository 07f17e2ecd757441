#pragma once

#include "platform/core/PostedHandover.h"

#include <QException>
#include <QFuture>
#include <QFutureInterface>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace brevio {

namespace detail {

// What a job aside leaves for its awaiter: its result or what it threw, and
// a flag it sets once either is written, which the awaiter reads first.
template <typename Result>
struct AsideOutcome {
  std::optional<Result> result;
  std::exception_ptr failure;
  std::atomic<bool> done{false};
};

template <>
struct AsideOutcome<void> {
  std::exception_ptr failure;
  std::atomic<bool> done{false};
};

}  // namespace detail

// `co_await runAside(work)`: `work` on Qt's global thread pool, as
// QtConcurrent::run runs it, and its result on the awaiting thread. Qt hands a
// job to its pool thread, and a future's result back, under locks of its own
// that a thread checker cannot see, and QtConcurrent's task reads what its
// poster wrote before any code of ours runs. So the job goes to the pool
// through handedOver(), and its result through an outcome the job fills and
// releases and the awaiter acquires; the future only says when. What the work
// throws reaches the awaiter as from QtConcurrent::run: a QException as it
// is, anything else inside a QUnhandledException.
// Name the task rather than awaiting the call's temporary: GCC 12 destroys
// temporaries converted inside a co_await expression twice.
template <typename Work>
auto runAside(Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
  using Result = std::invoke_result_t<Work&>;
  auto outcome = std::make_shared<detail::AsideOutcome<Result>>();
  QFutureInterface<void> promise;
  promise.reportStarted();
  QFuture<void> finished = promise.future();
  QThreadPool::globalInstance()->start(handedOver([work = std::move(work), outcome, promise]() mutable {
    try {
      if constexpr (std::is_void_v<Result>)
        work();
      else
        outcome->result.emplace(work());
    } catch (const QException&) {
      outcome->failure = std::current_exception();
    } catch (...) {
      outcome->failure = std::make_exception_ptr(QUnhandledException(std::current_exception()));
    }
    outcome->done.store(true, std::memory_order_release);
    promise.reportFinished();
  }));
  co_await finished;
  outcome->done.load(std::memory_order_acquire);
  if (outcome->failure) std::rethrow_exception(outcome->failure);
  if constexpr (!std::is_void_v<Result>) co_return std::move(*outcome->result);
}

}  // namespace brevio
