#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace brevio::test {

// Runs the event loop until `condition` holds, for at most `milliseconds`
// (by default far more than a busy machine needs);
// answers whether it holds. For waits on real sound, buses and keyrings,
// where what the test waits for arrives through the event loop.
// processEvents returns at once when nothing is pending, so each round
// sleeps a millisecond: a wait that spun would take a core from the work it
// waits on, on a machine that has none to spare.
template <typename Condition>
bool pumpUntil(Condition condition, int milliseconds = 90000) {
  const QDeadlineTimer deadline(milliseconds);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace brevio::test
