#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace brevio::e2e {

// A loopback server's worker on a thread of its own, so that it answers
// while the test's thread waits on the app; deleted when the thread ends.
template <typename Worker>
Worker* startOnItsThread(QThread& thread) {
  auto* worker = new Worker;
  worker->moveToThread(&thread);
  QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
  thread.start();
  return worker;
}

// The worker's listen(), run on its own thread.
template <typename Worker>
bool listenOnItsThread(Worker* worker) {
  bool ok = false;
  QMetaObject::invokeMethod(worker, [worker, &ok] { ok = worker->listen(); }, Qt::BlockingQueuedConnection);
  return ok;
}

}  // namespace brevio::e2e
