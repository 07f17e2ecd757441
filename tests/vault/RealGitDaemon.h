#pragma once

#include <QProcess>
#include <QString>

namespace brevio::test {

// git's own daemon on a free loopback port, a child of the test, serving
// the repositories under one folder for fetch and push.
class RealGitDaemon {
 public:
  explicit RealGitDaemon(const QString& folder);
  ~RealGitDaemon();
  RealGitDaemon(const RealGitDaemon&) = delete;
  RealGitDaemon& operator=(const RealGitDaemon&) = delete;

  bool running() const { return m_problem.isEmpty(); }
  QString problem() const { return m_problem; }
  // "git://127.0.0.1:<port>/<relative>", for a repository under the folder.
  QString address(const QString& relative) const;

 private:
  quint16 m_port = 0;
  QString m_problem;
  QProcess m_server;
};

}  // namespace brevio::test
