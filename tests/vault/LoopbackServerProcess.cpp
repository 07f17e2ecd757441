#include "LoopbackServerProcess.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace brevio::test {

namespace {

constexpr int kConnectAttempts = 600;

}  // namespace

quint16 freeLoopbackPort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
  return probe.serverPort();
}

QString waitUntilServing(QProcess& server, quint16 port, const QString& name) {
  // Each attempt waits for the answer.
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    if (probe.waitForConnected(1000)) return {};
    if (server.state() == QProcess::NotRunning) break;
    QThread::msleep(50);
  }
  return name + QStringLiteral(" takes no connection: ") + QString::fromUtf8(server.readAll());
}

void stopServer(QProcess& server) {
  if (server.state() == QProcess::NotRunning) return;
  server.terminate();
  if (!server.waitForFinished(10000)) server.kill();
  server.waitForFinished(10000);
}

}  // namespace brevio::test
