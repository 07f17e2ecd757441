#include "agent/AgentBridgeClient.h"

#include "agent/ParkedWait.h"
#include "platform/Clock.h"

#include <QFileInfo>
#include <QLocalSocket>

#include <cmath>
#include <memory>

namespace brevio::AgentBridgeClient {

namespace {

// The state of one call. The first outcome wins; whatever the socket or the
// timer report after it is dropped.
class Exchange {
 public:
  Exchange(QByteArray frame, QString socketPath) : m_frame(std::move(frame)), m_socketPath(std::move(socketPath)) {}

  void start(double timeoutSeconds) {
    const auto limit = Milliseconds(static_cast<qint64>(std::ceil(std::max(0.0, timeoutSeconds) * 1000.0)));
    m_timer = Clock::shared().schedule(limit, [this] { finish(ClientError::unavailable); });
    QObject::connect(&m_socket, &QLocalSocket::connected, [this] { sendRequest(); });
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
  bool m_sent = false;
  ParkedWait m_done;
  Outcome m_outcome = ClientError::unavailable;
};

}  // namespace

QString describe(ClientError error) {
  return error == ClientError::unavailable ? QStringLiteral("unavailable") : QStringLiteral("malformed");
}

QCoro::Task<Outcome> call(AgentRequest request, double timeoutSeconds, QString socketPath) {
  if (!QFileInfo::exists(socketPath)) co_return ClientError::unavailable;
  const auto body = encodeWireBody(request.toJson());
  if (!body) co_return ClientError::malformed;
  auto exchange = std::make_unique<Exchange>(frameBody(*body), socketPath);
  exchange->start(timeoutSeconds);
  co_await exchange->done();
  co_return exchange->outcome();
}

}  // namespace brevio::AgentBridgeClient
