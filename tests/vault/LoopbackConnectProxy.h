#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>

#include <atomic>
#include <thread>
#include <vector>

namespace brevio::test {

// The user's own web proxy on this computer, as tinyproxy or cntlm is one:
// it takes HTTP CONNECT requests on loopback, connects to what each names
// (an address, or a name it resolves itself) and carries the bytes both
// ways. It keeps what it was asked to connect to.
class LoopbackConnectProxy {
 public:
  LoopbackConnectProxy();
  ~LoopbackConnectProxy();
  LoopbackConnectProxy(const LoopbackConnectProxy&) = delete;
  LoopbackConnectProxy& operator=(const LoopbackConnectProxy&) = delete;

  quint16 port() const { return m_port; }
  // Each CONNECT's "host:port", in the order asked.
  QList<QByteArray> asked() const;

 private:
  void serve(int client);
  int m_listening = -1;
  quint16 m_port = 0;
  std::atomic<bool> m_stop{false};
  mutable QMutex m_mutex;
  QList<QByteArray> m_asked;
  std::thread m_acceptor;
  std::vector<std::thread> m_connections;
};

}  // namespace brevio::test
