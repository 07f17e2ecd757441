#include "platform/core/ThreadContext.h"

#include <QCoreApplication>
#include <QThread>

namespace brevio {

QObject* threadContext() {
  if (QCoreApplication* app = QCoreApplication::instance(); app && app->thread() == QThread::currentThread())
    return app;
  thread_local QObject context;
  return &context;
}

}  // namespace brevio
