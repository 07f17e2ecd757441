#include "agent/BridgeConnection.h"

#include <QLocalSocket>

namespace brevio {

namespace {

constexpr Milliseconds kRequestArrivalLimit{10'000};
// The longest long poll (55 s) plus room to answer it.
constexpr Milliseconds kConnectionLifetime{70'000};

}  // namespace

BridgeConnection::BridgeConnection(AgentBridge* bridge, QLocalSocket* socket)
    : QObject(bridge), m_bridge(bridge), m_socket(socket) {
  socket->setParent(this);
  connect(socket, &QLocalSocket::readyRead, this, &BridgeConnection::readAvailable);
  connect(socket, &QLocalSocket::disconnected, this, &BridgeConnection::cancel);
  connect(socket, &QLocalSocket::errorOccurred, this, &BridgeConnection::cancel);
  QPointer<BridgeConnection> self(this);
  m_arrivalTimer = Clock::shared().schedule(kRequestArrivalLimit, [self] {
    if (self && !self->m_gotRequest) self->cancel();
  });
  readAvailable();
}

void BridgeConnection::closeUnlessAnswering() {
  if (!m_answering) cancel();
}

void BridgeConnection::cancel() {
  if (m_finished) return;
  m_finished = true;
  m_work.cancel();
  m_arrivalTimer.reset();
  m_lifetimeTimer.reset();
  m_socket->disconnect(this);
  m_socket->abort();
  if (m_bridge) m_bridge->connectionFinished(this);
  deleteLater();
}

void BridgeConnection::readAvailable() {
  if (m_finished) return;
  const QByteArray bytes = m_socket->readAll();
  if (m_gotRequest) {
    if (!bytes.isEmpty()) cancel();  // nothing may follow the request
    return;
  }
  m_buffer.append(bytes);
  if (m_buffer.size() < 4) return;
  const quint32 length = frameBodyLength(m_buffer);
  if (length == 0 || length > kMaxRequestBodyBytes) return cancel();
  if (m_buffer.size() < 4 + qsizetype(length)) return;
  if (m_buffer.size() > 4 + qsizetype(length)) return cancel();
  m_gotRequest = true;
  QPointer<BridgeConnection> self(this);
  m_lifetimeTimer = Clock::shared().schedule(kConnectionLifetime, [self] {
    if (self) self->cancel();
  });
  const auto request = decodeAgentRequest(m_buffer.mid(4));
  m_buffer.clear();
  if (!request) {
    send(m_bridge->errorResponse(QStringLiteral("bad_request"), QStringLiteral("Request wasn't valid AgentRequest JSON.")));
    return;
  }
  answer(*request);
}

QCoro::Task<void> BridgeConnection::answer(AgentRequest request) {
  QPointer<BridgeConnection> self(this);
  const CancellationToken cancelled = m_work.token();
  m_answering = true;
  const AgentResponse response = co_await m_bridge->respond(std::move(request), cancelled);
  if (!self || cancelled.isCancelled()) co_return;
  m_answering = false;
  send(response);
}

void BridgeConnection::send(const AgentResponse& response) {
  if (m_finished) return;
  auto body = encodeWireBody(response.toJson());
  if (!body) return cancel();
  if (body->size() > qsizetype(kMaxReplyBodyBytes)) {
    // The stub refuses a longer frame; say why instead.
    body = encodeWireBody(m_bridge->errorResponse(QStringLiteral("too_large"),
                                                  QStringLiteral("The answer is larger than the bridge can send. Ask "
                                                                 "for less with max_chars."))
                              .toJson());
    if (!body) return cancel();
  }
  m_socket->write(frameBody(*body));
  m_socket->flush();
}

}  // namespace brevio
