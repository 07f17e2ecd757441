#include "agent/AgentBridgeClient.h"

#include "agent/ParkedWait.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>

#include <cmath>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevio {

BREVIO_LOG_CATEGORY(lcAgentClient, "AgentBridge")

namespace AgentBridgeClient {

namespace {

std::optional<QString> untrustedPeerReason(qintptr descriptor) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
    return QStringLiteral("the peer's credentials could not be read");
  if (peer.uid != ::geteuid()) return QStringLiteral("the peer runs as user %1, not as this user").arg(peer.uid);
  return std::nullopt;
}

// The state of one call. The first outcome wins; whatever the socket or the
// timer report after it is dropped.
class Exchange {
 public:
  Exchange(QByteArray frame, QString socketPath) : m_frame(std::move(frame)), m_socketPath(std::move(socketPath)) {}

  void start(double timeoutSeconds) {
    const auto limit = Milliseconds(static_cast<qint64>(std::ceil(std::max(0.0, timeoutSeconds) * 1000.0)));
    m_timer = Clock::shared().schedule(limit, [this] {
      finish(m_connected ? ClientError::noAnswer : ClientError::unavailable);
    });
    QObject::connect(&m_socket, &QLocalSocket::connected, [this] {
      if (const auto reason = untrustedPeerReason(m_socket.socketDescriptor())) {
        qCWarning(lcAgentClient).noquote() << "not talking to the agent socket:" << *reason;
        return finish(ClientError::unavailable);
      }
      m_connected = true;
      sendRequest();
    });
    QObject::connect(&m_socket, &QLocalSocket::readyRead, [this] { readReply(); });
    QObject::connect(&m_socket, &QLocalSocket::errorOccurred, [this](QLocalSocket::LocalSocketError error) {
      socketFailed(error);
    });
    QObject::connect(&m_socket, &QLocalSocket::disconnected, [this] { peerClosed(); });
    m_socket.connectToServer(m_socketPath);
  }

  ParkedWait& done() { return m_done; }
  Outcome outcome() const { return m_outcome; }

 private:
  void sendRequest() {
    m_sent = true;
    m_socket.write(m_frame);
    m_socket.flush();
  }

  void readReply() {
    m_received.append(m_socket.readAll());
    if (m_bodyLength == 0) {
      if (m_received.size() < 4) return;
      m_bodyLength = frameBodyLength(m_received);
      if (m_bodyLength == 0 || m_bodyLength > kMaxReplyBodyBytes) return finish(ClientError::malformed);
    }
    if (m_received.size() < 4 + qsizetype(m_bodyLength)) return;
    const auto response = decodeAgentResponse(m_received.mid(4, m_bodyLength));
    if (!response) return finish(ClientError::malformed);
    finish(*response);
  }

  void socketFailed(QLocalSocket::LocalSocketError error) {
    // The bridge closing without a full reply is a reply that came up short;
    // anything else means the app could not be reached.
    if (m_sent && error == QLocalSocket::PeerClosedError) return peerClosed();
    finish(ClientError::unavailable);
  }

  void peerClosed() {
    if (m_done.fired()) return;
    m_received.append(m_socket.readAll());
    if (!m_sent) return finish(ClientError::unavailable);
    readReply();
    if (!m_done.fired()) finish(ClientError::malformed);
  }

  void finish(Outcome outcome) {
    if (m_done.fired()) return;
    m_outcome = std::move(outcome);
    m_timer.reset();
    m_socket.disconnect();
    m_socket.abort();
    m_done.fire();
  }

  QByteArray m_frame;
  QString m_socketPath;
  QLocalSocket m_socket;
  std::unique_ptr<ClockTimer> m_timer;
  QByteArray m_received;
  quint32 m_bodyLength = 0;
  bool m_connected = false;
  bool m_sent = false;
  ParkedWait m_done;
  Outcome m_outcome = ClientError::unavailable;
};

}  // namespace

QString describe(ClientError error) {
  switch (error) {
    case ClientError::unavailable: return QStringLiteral("unavailable");
    case ClientError::malformed: return QStringLiteral("malformed");
    case ClientError::noAnswer: return QStringLiteral("no answer");
  }
  return {};
}

std::optional<QString> untrustedSocketReason(const QString& path) {
  const uid_t self = ::geteuid();
  struct stat socketInfo {};
  if (::lstat(QFile::encodeName(path).constData(), &socketInfo) != 0) return QStringLiteral("there is no socket");
  if (S_ISLNK(socketInfo.st_mode)) return QStringLiteral("the socket path is a symbolic link");
  if (!S_ISSOCK(socketInfo.st_mode)) return QStringLiteral("the socket path is not a socket");
  if (socketInfo.st_uid != self) return QStringLiteral("the socket belongs to user %1").arg(socketInfo.st_uid);
  const QString folder = QFileInfo(path).absolutePath();
  struct stat folderInfo {};
  if (::lstat(QFile::encodeName(folder).constData(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))
    return QStringLiteral("the socket's folder is not a folder");
  if (folderInfo.st_uid != self) return QStringLiteral("the socket's folder belongs to user %1").arg(folderInfo.st_uid);
  if ((folderInfo.st_mode & 077) != 0)
    return QStringLiteral("the socket's folder is open to other users (mode %1)").arg(folderInfo.st_mode & 0777, 3, 8);
  return std::nullopt;
}

QCoro::Task<Outcome> call(AgentRequest request, double timeoutSeconds, QString socketPath) {
  if (!QFileInfo::exists(socketPath) && !QFileInfo(socketPath).isSymLink()) co_return ClientError::unavailable;
  if (const auto reason = untrustedSocketReason(socketPath)) {
    qCWarning(lcAgentClient).noquote() << "not talking to the agent socket:" << *reason;
    co_return ClientError::unavailable;
  }
  const auto body = encodeWireBody(request.toJson());
  if (!body) co_return ClientError::malformed;
  auto exchange = std::make_unique<Exchange>(frameBody(*body), socketPath);
  exchange->start(timeoutSeconds);
  co_await exchange->done();
  co_return exchange->outcome();
}

}  // namespace AgentBridgeClient
}  // namespace brevio
