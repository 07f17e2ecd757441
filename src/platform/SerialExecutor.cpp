#include "platform/SerialExecutor.h"

#include "platform/ThreadContext.h"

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
  drain();
  QMetaObject::invokeMethod(m_context, [context = m_context] { delete context; }, Qt::BlockingQueuedConnection);
  m_thread->quit();
  m_thread->wait();
  delete m_thread;
}

void SerialExecutor::post(std::function<void()> work) {
  QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

void SerialExecutor::drain() {
  if (isCurrent()) return;
  QSemaphore done;
  post([&done] { done.release(); });
  done.acquire();
}

}  // namespace brevio
