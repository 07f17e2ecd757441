#pragma once

#include "platform/core/PostedHandover.h"

#include <QObject>

#include <type_traits>

namespace brevio {

// A QObject that lives in the calling thread, for posting work back to it
// (timers, resumed coroutines). One per thread, created on first use.
QObject* threadContext();

// Posts `function` to run on the thread that owns `context`, in its event
// loop, after everything the caller did before.
template <typename Function>
void postTo(QObject* context, Function&& function) {
  const QThread* receiver = context ? context->thread() : nullptr;
  QMetaObject::invokeMethod(context, HandedOverWork<std::decay_t<Function>>(std::forward<Function>(function), receiver),
                            Qt::QueuedConnection);
}

}  // namespace brevio
