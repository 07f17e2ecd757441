#include "e2e/Waiting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <iostream>

namespace brevio::e2e {

bool pollUntil(const std::function<bool()>& condition, int timeoutMs, const std::function<qint64()>& elapsedMs,
               const std::function<void()>& between) {
  while (true) {
    // The limit guards against a hang; the verdict comes from a look begun
    // after it. One look can outlast the limit (a screen reading on a busy
    // machine), and what it looks for may have come while it looked.
    const bool last = elapsedMs() >= timeoutMs;
    if (condition()) return true;
    if (last) return false;
    between();
  }
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  return pollUntil(condition, timeoutMs, [&] { return timer.elapsed(); },
                   [] {
                     QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                     QThread::msleep(50);
                   });
}

bool waitFor(const QString& what, const std::function<bool()>& condition, int timeoutMs) {
  if (waitUntil(condition, timeoutMs)) return true;
  sayGaveUpWaiting(what, QStringLiteral("it never came"), timeoutMs);
  return false;
}

void sayGaveUpWaiting(const QString& what, const QString& why, int timeoutMs) {
  std::cout << "[ waited ] for " << what.toStdString() << ": " << why.toStdString() << " in " << timeoutMs << " ms"
            << std::endl;
}

void pause(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(20);
  }
}

}  // namespace brevio::e2e
