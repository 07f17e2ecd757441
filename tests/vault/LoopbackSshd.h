#pragma once

#include <QProcess>
#include <QString>

namespace brevio::test {

// OpenSSH's server on a free loopback port, a child of the test with a
// configuration, host key and client key of its own, letting in only the
// user running the test with that key.
class LoopbackSshd {
 public:
  LoopbackSshd();
  ~LoopbackSshd();
  LoopbackSshd(const LoopbackSshd&) = delete;
  LoopbackSshd& operator=(const LoopbackSshd&) = delete;

  bool running() const { return m_problem.isEmpty(); }
  // False for an account that cannot log in over ssh at all (its shell is
  // nologin or false, as for system accounts).
  bool accountHasLoginShell() const { return m_hasLoginShell; }
  QString problem() const { return m_problem; }
  // "ssh://<user>@127.0.0.1:<port>"
  QString address() const;
  // The client key to log in with, and the known-hosts line for the server.
  QString clientKey() const { return m_folder + QStringLiteral("/client"); }
  QString knownHostsLine() const { return m_knownHostsLine; }

 private:
  QString m_folder, m_user, m_knownHostsLine, m_problem;
  quint16 m_port = 0;
  bool m_hasLoginShell = false;
  QProcess m_server;
};

}  // namespace brevio::test
