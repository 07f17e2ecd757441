#pragma once

#include "platform/core/ProcessHeap.h"
#include "platform/core/RunAside.h"
#include "platform/speech/Recognizer.h"

#include <QFuture>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

namespace brevio {

inline constexpr char kNoMemoryForSpeech[] =
    "There is not enough free memory to load the speech model. Close other programs, then try again.";
inline constexpr char kNoThreadsForSpeech[] =
    "The speech model could not start the threads it works on: this session may start no more. Close other "
    "programs, then try again.";

// Work on a pool thread reports its failure as a value: an exception thrown
// there would reach the awaiting caller without its message.
template <typename T>
struct PoolOutcome {
  std::optional<T> value;
  QString failure;
  bool wantsResources = false;  // memory or threads ran out: the files are not at fault

  // The value, or the failure as a RecognizerError (RecognizerResourceError
  // when what ran out was memory or threads).
  T take() const {
    if (value) return *value;
    if (wantsResources) throw RecognizerResourceError(failure.toStdString());
    throw RecognizerError(failure.toStdString());
  }
};

// Each decode or load leaves its buffers freed once it returns: their pages
// go back to the system then, so a meeting's windows do not pile them up.
template <typename Work>
auto attemptOnPool(Work work) -> PoolOutcome<decltype(work())> {
  try {
    PoolOutcome<decltype(work())> outcome{work(), QString(), false};
    returnFreedHeap();
    return outcome;
  } catch (const std::bad_alloc&) {
    return {std::nullopt, QString::fromLatin1(kNoMemoryForSpeech), true};
  } catch (const RecognizerResourceError& error) {
    return {std::nullopt, QString::fromStdString(error.what()), true};
  } catch (const std::system_error& error) {
    if (error.code() == std::errc::resource_unavailable_try_again)
      return {std::nullopt, QString::fromLatin1(kNoThreadsForSpeech), true};
    return {std::nullopt, QString::fromStdString(error.what()), false};
  } catch (const std::exception& error) {
    return {std::nullopt, QString::fromStdString(error.what()), false};
  }
}

// Whether one more thread can start now. Qt's pool gives no word when it
// cannot start the thread a task needs: the task then waits for ever.
inline bool aThreadCanStart() {
  try {
    std::thread([] {}).join();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// attemptOnPool() on Qt's pool, or at once the outcome that no thread can
// start, so that a cap on threads or memory ends in a sentence, not a wait.
template <typename Work>
auto runOnPool(Work work) -> QCoro::Task<decltype(attemptOnPool(work))> {
  using Outcome = decltype(attemptOnPool(work));
  if (!aThreadCanStart()) co_return Outcome{std::nullopt, QString::fromLatin1(kNoThreadsForSpeech), true};
  QCoro::Task<Outcome> running = runAside([work] { return attemptOnPool(work); });
  co_return co_await running;
}

}  // namespace brevio
