#pragma once

#include "platform/core/PostedHandover.h"

#include <QObject>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <type_traits>

namespace brevio {

// A QObject that lives in the calling thread, for posting work back to it
// (timers, resumed coroutines). One per thread, created on first use.
QObject* threadContext();

// Posts `function` to run on the thread that owns `context`, in its event
// loop, after everything the caller did before.
template <typename Function>
void postTo(QObject* context, Function&& function) {
  QMetaObject::invokeMethod(context, handedOver(std::forward<Function>(function)), Qt::QueuedConnection);
}

// Runs `function` on the thread that owns `context` and returns once it has
// run there, as a blocking queued call does; on that thread itself, at once.
// It waits on a standard mutex and condition rather than Qt's semaphore, so a
// thread checker sees what the function did ordered before what the caller
// does next.
template <typename Function>
void runOn(QObject* context, Function&& function) {
  if (context->thread() == QThread::currentThread()) {
    function();
    return;
  }
  std::mutex mutex;
  std::condition_variable ran;
  bool done = false;
  postTo(context, [&] {
    function();
    // Told under the lock: the caller cannot return and free the condition
    // before the notification is out.
    const std::lock_guard lock(mutex);
    done = true;
    ran.notify_one();
  });
  std::unique_lock lock(mutex);
  ran.wait(lock, [&done] { return done; });
}

}  // namespace brevio
