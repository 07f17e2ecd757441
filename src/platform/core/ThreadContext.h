#pragma once

#include <QObject>

namespace brevio {

// A QObject that lives in the calling thread, for posting work back to it
// (timers, resumed coroutines). One per thread, created on first use.
QObject* threadContext();

// Posts `function` to run on the thread that owns `context`, in its event loop.
template <typename Function>
void postTo(QObject* context, Function&& function) {
  QMetaObject::invokeMethod(context, std::forward<Function>(function), Qt::QueuedConnection);
}

}  // namespace brevio
