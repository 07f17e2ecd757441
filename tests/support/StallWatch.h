#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace brevio::test {

// Watches this thread's event loop while it lives: a 20 ms timer records the
// longest wait between two of its turns, which is how long something held
// the interface.
class StallWatch {
 public:
  StallWatch() {
    m_ticker.setInterval(20);
    QObject::connect(&m_ticker, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_sinceTick.restart()); });
    m_sinceTick.start();
    m_ticker.start();
  }
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  qint64 longestStallMs() const { return m_longest; }

 private:
  QElapsedTimer m_sinceTick;
  qint64 m_longest = 0;
  QTimer m_ticker;
};

}  // namespace brevio::test
