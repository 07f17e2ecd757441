#pragma once

#include <QString>

#include <atomic>
#include <thread>

namespace brevio::e2e {

// Asks a window's program, over and over from a thread of its own, to
// answer the window manager's ping (_NET_WM_PING), as a desktop does to
// tell a hung program; the longest wait for an answer is how long the
// program's interface thread did not get to its events. Pings until it is
// destroyed.
class WindowPing {
 public:
  // `window` as xdotool prints it (a decimal id).
  WindowPing(const QString& display, const QString& window);
  ~WindowPing();
  WindowPing(const WindowPing&) = delete;
  WindowPing& operator=(const WindowPing&) = delete;

  bool started() const { return m_opened; }
  qint64 longestWaitMs() const { return m_longestMs; }
  int answered() const { return m_answered; }

 private:
  void run(const QByteArray& display, unsigned long window);

  std::atomic<bool> m_opened{false};
  std::atomic<bool> m_stop{false};
  std::atomic<qint64> m_longestMs{0};
  std::atomic<int> m_answered{0};
  std::thread m_thread;
};

}  // namespace brevio::e2e
