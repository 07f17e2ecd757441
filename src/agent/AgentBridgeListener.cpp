// The agent bridge's listener: the owner-only socket it serves while agent
// access is on, and the connections it accepts (at most 16 at a time).

#include "agent/AgentBridge.h"
#include "agent/AgentBridgeInternals.h"
#include "agent/BridgeConnection.h"
#include "platform/core/FileSafety.h"
#include "platform/core/NotificationCenter.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/un.h>

namespace brevio {

namespace {

const QString kBridgeChanged = QStringLiteral("brevioAgentBridgeChanged");

}  // namespace

void AgentBridge::startListener() {
  if (m_listener) return;
  const QString folder = QFileInfo(m_socketPath).absolutePath();
  if (!makeOwnerOnlyFolder(folder)) {
    reportStartFailure(QStringLiteral("Couldn't create the folder for the agent socket (%1). Check that your data "
                                      "folder is writable, then switch agent access on again.")
                           .arg(folder));
    return;
  }
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QFile::remove(m_socketPath);  // a stale socket, or another copy's: the newest start owns the path

  const qsizetype pathBytes = QFile::encodeName(m_socketPath).size();
  constexpr qsizetype kPathLimit = sizeof(sockaddr_un::sun_path) - 1;
  if (pathBytes > kPathLimit) {
    reportStartFailure(QStringLiteral("The agent socket path is %1 bytes long, more than this system allows (%2): %3. "
                                      "Use a shorter data folder (XDG_DATA_HOME), then switch agent access on again.")
                           .arg(pathBytes)
                           .arg(kPathLimit)
                           .arg(m_socketPath));
    return;
  }

  auto* listener = new QLocalServer(this);
  listener->setMaxPendingConnections(64);
  if (!listener->listen(m_socketPath)) {
    const QString reason = listener->errorString();
    delete listener;
    reportStartFailure(QStringLiteral("Couldn't listen on the agent socket %1: %2").arg(m_socketPath, reason));
    return;
  }
  QFile::setPermissions(m_socketPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  connect(listener, &QLocalServer::newConnection, this, &AgentBridge::acceptPendingConnections);
  m_listener = listener;
  setStartFailure(std::nullopt);
  qCInfo(lcAgentBridge) << "agent bridge listening";
}

void AgentBridge::stopListener() {
  const bool wasListening = m_listener != nullptr;
  delete m_listener;
  m_listener = nullptr;
  setStartFailure(std::nullopt);
  wakeAllWaiters();
  // A woken long poll still answers that access was turned off; every other
  // connection closes now.
  const auto connections = m_openConnections;
  for (const auto& connection : connections)
    if (connection) connection->closeUnlessAnswering();
  QFile::remove(m_socketPath);
  if (wasListening) qCInfo(lcAgentBridge) << "agent bridge stopped";
}

void AgentBridge::reportStartFailure(const QString& description) {
  delete m_listener;
  m_listener = nullptr;
  setStartFailure(description);
  qCCritical(lcAgentBridge).noquote() << "agent bridge could not start:" << description;
}

void AgentBridge::setStartFailure(std::optional<QString> failure) {
  if (m_startFailure == failure) return;
  m_startFailure = std::move(failure);
  Q_EMIT startFailureChanged();
  NotificationCenter::shared().post(kBridgeChanged);
}

void AgentBridge::acceptPendingConnections() {
  while (m_listener && m_listener->hasPendingConnections()) {
    QLocalSocket* socket = m_listener->nextPendingConnection();
    if (m_liveConnections >= kMaxConnections) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++m_liveConnections;
    auto* connection = new BridgeConnection(this, socket);
    m_openConnections.insert(reinterpret_cast<quintptr>(connection), connection);
  }
}

void AgentBridge::connectionFinished(BridgeConnection* connection) {
  --m_liveConnections;
  m_openConnections.remove(reinterpret_cast<quintptr>(connection));
}

}  // namespace brevio
