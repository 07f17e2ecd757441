#pragma once

#include "platform/core/Clock.h"
#include "platform/core/SharedTask.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace brevio {

namespace detail {
template <typename T>
QCoro::Task<void> forwardToGate(QCoro::Task<T> operation, AsyncGate<std::optional<T>> gate) {
  gate.open(co_await std::move(operation));
}
}  // namespace detail

// The operation's value, or none when `deadline` passed first. The
// operation keeps running after the deadline; its late value is dropped.
// The operation must not throw.
template <typename T>
QCoro::Task<std::optional<T>> awaitWithDeadline(Milliseconds deadline, QCoro::Task<T> operation) {
  AsyncGate<std::optional<T>> gate;
  auto running = detail::forwardToGate(std::move(operation), gate);
  Q_UNUSED(running);
  std::unique_ptr<ClockTimer> timer = Clock::shared().schedule(deadline, [gate]() mutable { gate.open(std::nullopt); });
  std::optional<T> result = co_await gate.wait();
  co_return result;
}

// The deadline of a take's decode: 4 s plus 0.4 s per second spoken, at
// most 25 s, in whole milliseconds.
Milliseconds decodeDeadline(double speechSeconds);

}  // namespace brevio
