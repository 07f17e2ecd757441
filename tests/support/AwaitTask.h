#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace brevio::test {

// QCoro::waitFor that hands a coroutine's exception back to the caller
// (QCoro's own would spin its event loop forever when the task throws).
template <typename T>
T awaitTask(QCoro::Task<T> task) {
  std::exception_ptr failure;
  auto guarded = [](QCoro::Task<T> inner, std::exception_ptr& out) -> QCoro::Task<std::optional<T>> {
    try {
      co_return co_await std::move(inner);
    } catch (...) {
      out = std::current_exception();
    }
    co_return std::nullopt;
  };
  std::optional<T> result = QCoro::waitFor(guarded(std::move(task), failure));
  if (failure) std::rethrow_exception(failure);
  return std::move(*result);
}

inline void awaitTask(QCoro::Task<void> task) {
  std::exception_ptr failure;
  auto guarded = [](QCoro::Task<void> inner, std::exception_ptr& out) -> QCoro::Task<void> {
    try {
      co_await std::move(inner);
    } catch (...) {
      out = std::current_exception();
    }
  };
  QCoro::waitFor(guarded(std::move(task), failure));
  if (failure) std::rethrow_exception(failure);
}

}  // namespace brevio::test
