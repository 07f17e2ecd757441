#pragma once

#include "platform/core/ThreadContext.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <utility>

namespace brevio::test {

// The worker of a loopback server: listens on a free port of loopback and
// hands every connection to serve(), on the thread it lives on. Everything
// the test's thread touches of a worker is behind m_mutex.
class LoopbackWorker : public QObject {
 public:
  bool listen() {
    m_server = new QTcpServer(this);
    QObject::connect(m_server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = m_server->nextPendingConnection()) serve(socket);
    });
    if (!m_server->listen(QHostAddress::LocalHost, 0)) return false;
    m_port = m_server->serverPort();
    return true;
  }

  quint16 m_port = 0;
  mutable QMutex m_mutex;

 protected:
  virtual void serve(QTcpSocket* socket) = 0;

 private:
  QTcpServer* m_server = nullptr;
};

// A loopback server's worker (a LoopbackWorker) on a thread of its own, so
// that it answers while the test's thread waits on the app; the worker is
// deleted when the thread ends, which it does with this.
template <typename Worker>
class LoopbackServer {
 public:
  template <typename... Arguments>
  explicit LoopbackServer(Arguments&&... arguments) : m_worker(new Worker(std::forward<Arguments>(arguments)...)) {
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
  }
  ~LoopbackServer() {
    m_thread.quit();
    m_thread.wait();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // The worker's listen(), run on its own thread.
  bool listen() {
    bool ok = false;
    Worker* worker = m_worker;
    runOn(worker, [worker, &ok] { ok = worker->listen(); });
    m_port = m_worker->m_port;
    return ok;
  }
  quint16 port() const { return m_port; }
  Worker* worker() const { return m_worker; }

 private:
  QThread m_thread;
  Worker* m_worker;
  quint16 m_port = 0;
};

}  // namespace brevio::test
