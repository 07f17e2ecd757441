#include "platform/desktop/RunningInstances.h"

#include "platform/core/FileSafety.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace brevio {
namespace {

constexpr char kPrefix[] = "instance-";
constexpr int kMaxMessageBytes = 64 * 1024;

bool processIsAlive(qint64 pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

qint64 peerPid(qintptr descriptor) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return 0;
  return peer.pid;
}

}  // namespace

RunningInstances::RunningInstances(QString folder, QObject* parent) : QObject(parent), m_folder(std::move(folder)) {}

RunningInstances::~RunningInstances() {
  if (m_server) {
    m_server->close();
    QFile::remove(socketPath(currentPid()));
  }
}

qint64 RunningInstances::currentPid() { return static_cast<qint64>(::getpid()); }

QString RunningInstances::socketPath(qint64 pid) const {
  return m_folder + QLatin1Char('/') + QLatin1String(kPrefix) + QString::number(pid);
}

bool RunningInstances::listen() {
  if (m_server) return true;
  if (!makeOwnerOnlyFolder(m_folder)) return false;
  const QString path = socketPath(currentPid());
  QLocalServer::removeServer(path);
  auto* server = new QLocalServer(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(path)) {
    delete server;
    return false;
  }
  m_server = server;
  connect(server, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        if (socket->bytesAvailable() > kMaxMessageBytes) {
          socket->abort();
          return;
        }
        while (socket->canReadLine()) {
          const QByteArray line = socket->readLine().trimmed();
          if (!line.isEmpty()) Q_EMIT messageReceived(line, peerPid(socket->socketDescriptor()));
        }
      });
    }
  });
  return true;
}

QList<qint64> RunningInstances::otherInstances() const {
  QList<qint64> pids;
  for (const auto& [started, pid] : liveOthersByAge()) pids.append(pid);
  return pids;
}

QList<qint64> RunningInstances::newerInstances() const {
  const QFileInfo own(socketPath(currentPid()));
  // Without a socket of our own, no copy can be told apart as newer.
  if (!own.exists()) return {};
  const qint64 ownStart = own.lastModified().toMSecsSinceEpoch();
  QList<qint64> pids;
  for (const auto& [started, pid] : liveOthersByAge())
    if (started > ownStart) pids.append(pid);
  return pids;
}

QList<std::pair<qint64, qint64>> RunningInstances::liveOthersByAge() const {
  QList<std::pair<qint64, qint64>> found;  // (modified ms, pid)
  const QDir folder(m_folder);
  const QFileInfoList entries =
      folder.entryInfoList({QLatin1String(kPrefix) + QLatin1Char('*')}, QDir::System | QDir::Files | QDir::Hidden);
  for (const QFileInfo& entry : entries) {
    bool ok = false;
    const qint64 pid = entry.fileName().mid(int(sizeof(kPrefix) - 1)).toLongLong(&ok);
    if (!ok || pid == currentPid()) continue;
    if (!processIsAlive(pid)) {
      QFile::remove(entry.absoluteFilePath());
      continue;
    }
    found.append({entry.lastModified().toMSecsSinceEpoch(), pid});
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool RunningInstances::send(qint64 pid, const QByteArray& message) const {
  QLocalSocket socket;
  socket.connectToServer(socketPath(pid));
  if (!socket.waitForConnected(2000)) return false;
  QByteArray line = message;
  line.replace('\n', ' ');
  line.append('\n');
  socket.write(line);
  const bool written = socket.waitForBytesWritten(2000);
  socket.disconnectFromServer();
  return written;
}

}  // namespace brevio
