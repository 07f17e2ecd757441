#pragma once

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <stdexcept>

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

// The exception of type Error a task ends with; a test failure (and a
// default Error) when it succeeds or fails otherwise.
template <typename Error, typename T>
Error awaitFailure(QCoro::Task<T> task) {
  try {
    awaitTask(std::move(task));
  } catch (const Error& error) {
    return error;
  } catch (const std::exception& other) {
    ADD_FAILURE() << "failed otherwise: " << other.what();
    throw;
  }
  ADD_FAILURE() << "the task succeeded";
  throw std::logic_error("the task succeeded");
}

}  // namespace brevio::test
