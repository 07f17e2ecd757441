#include "e2e/Waiting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <iostream>

namespace brevio::e2e {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (true) {
    if (condition()) return true;
    if (timer.elapsed() >= timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(50);
  }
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
