#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

namespace brevio::test {

// A name server on 127.0.0.1, port 53, for a test in a network namespace
// of its own (the only place a test may take that port): it answers A
// queries for the names it is given, each asked what to answer by how many
// times the name was asked before, and AAAA queries with no address; any
// other name does not exist.
class LoopbackNameServer {
 public:
  // The addresses for the `asked`-th A query of a name (from 0); none: the
  // name has no address.
  using Answer = std::function<QList<QHostAddress>(int asked)>;

  explicit LoopbackNameServer(QHash<QString, Answer> names);
  ~LoopbackNameServer();
  LoopbackNameServer(const LoopbackNameServer&) = delete;
  LoopbackNameServer& operator=(const LoopbackNameServer&) = delete;

  bool listening() const { return m_socket >= 0; }
  // A queries of `name` so far.
  int asked(const QString& name) const;

 private:
  QByteArray answerTo(const QByteArray& query);
  QHash<QString, Answer> m_names;
  mutable QMutex m_mutex;
  QHash<QString, int> m_asked;
  int m_socket = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace brevio::test
