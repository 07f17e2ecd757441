#pragma once

#include "platform/core/Clock.h"
#include "platform/core/SharedTask.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace brevio::test {

// The outcome of a coroutine started by `launch`, filled in when it ends.
template <typename T>
struct Outcome {
  bool done = false;
  std::optional<T> value;
  std::exception_ptr error;

  bool failed() const { return done && error; }
  // The exception's message, or empty.
  QString errorText() const {
    if (!error) return {};
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return QString::fromUtf8(e.what());
    } catch (...) {
      return QStringLiteral("unknown");
    }
  }
  template <typename E>
  bool failedWith() const {
    if (!error) return false;
    try {
      std::rethrow_exception(error);
    } catch (const E&) {
      return true;
    } catch (...) {
      return false;
    }
  }
};

namespace detail {
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
  try {
    out->value = co_await std::move(task);
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
}
inline QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::shared_ptr<Outcome<Unit>> out) {
  try {
    co_await std::move(task);
    out->value = Unit{};
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
}
}  // namespace detail

// Starts a coroutine and returns where its outcome will appear.
template <typename T>
std::shared_ptr<Outcome<T>> launch(QCoro::Task<T> task) {
  auto out = std::make_shared<Outcome<T>>();
  auto running = detail::capture(std::move(task), out);
  Q_UNUSED(running);
  return out;
}
inline std::shared_ptr<Outcome<Unit>> launch(QCoro::Task<void> task) {
  auto out = std::make_shared<Outcome<Unit>>();
  auto running = detail::captureVoid(std::move(task), out);
  Q_UNUSED(running);
  return out;
}

// Lets posted work and resumed coroutines run, and the pool's work they
// wait for (reads of a track's windows) finish first.
inline void pump(int rounds = 20) {
  for (int i = 0; i < rounds; ++i) {
    QThreadPool::globalInstance()->waitForDone(1000);
    QCoreApplication::processEvents();
  }
}

// Moves the virtual clock in steps so work started by one timer can schedule
// the next within the same span.
inline void advance(VirtualClock& clock, std::chrono::milliseconds by,
                    std::chrono::milliseconds step = std::chrono::milliseconds(100)) {
  pump();
  for (std::chrono::milliseconds done(0); done < by; done += step) {
    clock.advance(std::min(step, by - done));
    pump();
  }
}

}  // namespace brevio::test
