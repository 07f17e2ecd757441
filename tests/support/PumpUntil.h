#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace brevio::test {

// Runs the event loop until `condition` holds, for at most `milliseconds`;
// answers whether it holds. For waits on real sound, buses and keyrings,
// where what the test waits for arrives through the event loop.
template <typename Condition>
bool pumpUntil(Condition condition, int milliseconds = 5000) {
  const QDeadlineTimer deadline(milliseconds);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace brevio::test
