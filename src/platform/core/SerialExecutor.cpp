#include "platform/core/SerialExecutor.h"

#include "platform/core/ThreadContext.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace brevio {

QObject* mainThreadContext() {
  // Made once the application exists; asked before that, there is none yet
  // and a later ask still makes it.
  static QBasicMutex lock;
  static QObject* context = nullptr;
  const QMutexLocker locker(&lock);
  if (!context) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app) return nullptr;
    context = new QObject;
    context->moveToThread(app->thread());
  }
  return context;
}

ThreadHop onMainThread() { return ThreadHop{mainThreadContext()}; }

// A strand's work may end after the application object is gone (the user
// quit while it ran): its caller on the main thread is then resumed through
// an object that outlives it.
QObject* callerContext() {
  const QCoreApplication* app = QCoreApplication::instance();
  if (app && app->thread() == QThread::currentThread()) return mainThreadContext();
  return threadContext();
}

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
  postTo(m_context, std::move(work));
}

void SerialExecutor::drain() {
  if (isCurrent() || !QCoreApplication::instance()) return;
  // A standard mutex and condition rather than QSemaphore, whose futex lives
  // inside Qt where a thread checker cannot see it: the checker then sees
  // the strand's earlier work ordered before whatever the caller does next,
  // such as freeing what that work read.
  std::mutex mutex;
  std::condition_variable ran;
  bool done = false;
  post([&] {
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
