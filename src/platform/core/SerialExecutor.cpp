#include "platform/core/SerialExecutor.h"

#include "platform/core/ThreadContext.h"

#include <QCoreApplication>
#include <QSemaphore>

namespace brevio {

ThreadHop onMainThread() { return ThreadHop{QCoreApplication::instance()}; }

QObject* callerContext() { return threadContext(); }

SerialExecutor::SerialExecutor(const QString& label) : m_label(label), m_thread(new QThread), m_context(new QObject) {
  m_thread->setObjectName(label);
  m_context->moveToThread(m_thread);
  m_thread->start();
}

SerialExecutor::~SerialExecutor() {
  // Without the application object no event reaches the strand any more
  // (static destruction at exit): stop its thread without draining.
  if (QCoreApplication::instance()) drain();
  m_thread->quit();
  m_thread->wait();
  delete m_context;
  delete m_thread;
}

void SerialExecutor::post(std::function<void()> work) {
  QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

void SerialExecutor::drain() {
  if (isCurrent() || !QCoreApplication::instance()) return;
  QSemaphore done;
  post([&done] { done.release(); });
  done.acquire();
}

}  // namespace brevio
