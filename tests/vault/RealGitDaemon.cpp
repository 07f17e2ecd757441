#include "RealGitDaemon.h"

#include "LoopbackServerProcess.h"

namespace brevio::test {

RealGitDaemon::RealGitDaemon(const QString& folder) {
  m_port = freeLoopbackPort();
  if (m_port == 0) {
    m_problem = QStringLiteral("no loopback port for git daemon");
    return;
  }
  m_server.setProcessChannelMode(QProcess::MergedChannels);
  m_server.start(QStringLiteral("git"), {QStringLiteral("daemon"), QStringLiteral("--export-all"),
                                         QStringLiteral("--enable=receive-pack"), QStringLiteral("--informative-errors"),
                                         QStringLiteral("--listen=127.0.0.1"), QStringLiteral("--port=%1").arg(m_port),
                                         QStringLiteral("--base-path=") + folder, folder});
  if (!m_server.waitForStarted(30000)) {
    m_problem = QStringLiteral("git daemon did not start: ") + m_server.errorString();
    return;
  }
  m_problem = waitUntilServing(m_server, m_port, QStringLiteral("git daemon"));
}

RealGitDaemon::~RealGitDaemon() { stopServer(m_server); }

QString RealGitDaemon::address(const QString& relative) const {
  return QStringLiteral("git://127.0.0.1:%1/").arg(m_port) + relative;
}

}  // namespace brevio::test
