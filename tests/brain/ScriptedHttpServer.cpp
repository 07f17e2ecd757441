#include "brain/ScriptedHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

namespace brevio::test {

namespace {

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

QByteArray statusLine(int status) { return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n"; }

bool processUntil(const std::function<bool()>& done) {
  QDeadlineTimer deadline(5000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace

QJsonObject RecordedRequest::json() const { return QJsonDocument::fromJson(body).object(); }

ScriptedResponse& ScriptedResponse::send(QByteArray bytes, int pauseBeforeMs) {
  steps.push_back({std::move(bytes), pauseBeforeMs});
  return *this;
}

ScriptedResponse& ScriptedResponse::hold() {
  holdOpen = true;
  return *this;
}

ScriptedResponse ScriptedResponse::fixed(int status, QByteArray body, QByteArray contentType,
                                         QList<QPair<QByteArray, QByteArray>> headers) {
  QByteArray head = statusLine(status);
  head += "Content-Type: " + contentType + "\r\n";
  head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "Connection: close\r\n\r\n";
  ScriptedResponse response;
  response.send(head + body, 0);
  return response;
}

ScriptedResponse ScriptedResponse::streamed(int status, const QList<QByteArray>& fragments, QByteArray contentType) {
  ScriptedResponse response = headOnly(status, std::move(contentType));
  response.holdOpen = false;
  for (const QByteArray& fragment : fragments) response.send(fragment);
  return response;
}

ScriptedResponse ScriptedResponse::chunked(int status, const QList<QByteArray>& fragments, bool complete,
                                           QByteArray contentType) {
  ScriptedResponse response;
  response.send(statusLine(status) + "Content-Type: " + contentType +
                    "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n",
                0);
  for (const QByteArray& fragment : fragments)
    response.send(QByteArray::number(fragment.size(), 16) + "\r\n" + fragment + "\r\n");
  if (complete) response.send("0\r\n\r\n");
  return response;
}

ScriptedResponse ScriptedResponse::headOnly(int status, QByteArray contentType) {
  ScriptedResponse response;
  response.send(statusLine(status) + "Content-Type: " + contentType + "\r\nConnection: close\r\n\r\n", 0);
  response.holdOpen = true;
  return response;
}

QList<QByteArray> ScriptedResponse::splitEvery(const QByteArray& body, int size) {
  QList<QByteArray> pieces;
  for (qsizetype offset = 0; offset < body.size(); offset += size) pieces.append(body.mid(offset, size));
  return pieces;
}

struct ScriptedHttpServer::Connection {
  QPointer<QTcpSocket> socket;
  QByteArray buffer;
  bool answered = false;
};

ScriptedHttpServer::ScriptedHttpServer() {
  m_server.listen(QHostAddress::LocalHost, 0);
  connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onNewConnection);
  m_fallback = [](const RecordedRequest&) { return ScriptedResponse::fixed(404, "{}"); };
}

ScriptedHttpServer::~ScriptedHttpServer() {
  for (auto& connection : m_connections)
    if (connection->socket) connection->socket->abort();
}

QUrl ScriptedHttpServer::url(const QString& path) const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

quint16 ScriptedHttpServer::port() const { return m_server.serverPort(); }

void ScriptedHttpServer::enqueue(ScriptedResponse response) { m_queue.push_back(std::move(response)); }

void ScriptedHttpServer::setFallback(std::function<ScriptedResponse(const RecordedRequest&)> fallback) {
  m_fallback = std::move(fallback);
}

bool ScriptedHttpServer::waitForRequests(int count) {
  return processUntil([this, count] { return m_requests.size() >= count; });
}

bool ScriptedHttpServer::waitForClientClose(int count) {
  return processUntil([this, count] { return m_closedByClient >= count; });
}

void ScriptedHttpServer::onNewConnection() {
  while (QTcpSocket* socket = m_server.nextPendingConnection()) {
    auto connection = std::make_unique<Connection>();
    connection->socket = socket;
    Connection* raw = connection.get();
    connect(socket, &QTcpSocket::readyRead, this, [this, raw] { onReadyRead(raw); });
    connect(socket, &QTcpSocket::disconnected, this, [this, raw] {
      if (raw->socket && raw->socket->property("closingByServer").toBool()) return;
      ++m_closedByClient;
    });
    m_connections.push_back(std::move(connection));
  }
}

void ScriptedHttpServer::onReadyRead(Connection* connection) {
  if (!connection->socket) return;
  connection->buffer += connection->socket->readAll();
  if (connection->answered) return;
  const qsizetype headEnd = connection->buffer.indexOf("\r\n\r\n");
  if (headEnd < 0) return;
  RecordedRequest request;
  const QList<QByteArray> lines = connection->buffer.left(headEnd).split('\n');
  const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
  request.method = requestLine.value(0);
  request.path = requestLine.value(1);
  for (qsizetype index = 1; index < lines.size(); ++index) {
    const QByteArray line = lines[index].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
  }
  const qsizetype length = request.headers.value("content-length", "0").toLongLong();
  if (connection->buffer.size() < headEnd + 4 + length) return;
  request.body = connection->buffer.mid(headEnd + 4, length);
  connection->answered = true;
  m_requests.append(request);
  ScriptedResponse response;
  if (!m_queue.empty()) {
    response = std::move(m_queue.front());
    m_queue.pop_front();
  } else {
    response = m_fallback(request);
  }
  play(connection, std::move(response));
}

void ScriptedHttpServer::play(Connection* connection, ScriptedResponse response) {
  playStep(connection->socket, std::make_shared<ScriptedResponse>(std::move(response)), 0);
}

void ScriptedHttpServer::playStep(QPointer<QTcpSocket> socket, std::shared_ptr<ScriptedResponse> response,
                                  size_t index) {
  if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
  if (index >= response->steps.size()) {
    if (!response->holdOpen) {
      socket->setProperty("closingByServer", true);
      socket->disconnectFromHost();
    }
    return;
  }
  const auto& step = response->steps[index];
  const auto write = [this, socket, response, index] {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
    socket->write(response->steps[index].bytes);
    socket->flush();
    playStep(socket, response, index + 1);
  };
  if (step.pauseBeforeMs <= 0)
    write();
  else
    QTimer::singleShot(step.pauseBeforeMs, this, write);
}

QByteArray sseEvent(const QByteArray& json, const QByteArray& eventName) {
  QByteArray event;
  if (!eventName.isEmpty()) event += "event: " + eventName + "\n";
  event += "data: " + json + "\n\n";
  return event;
}

QByteArray textDeltaEvent(const QString& text) {
  const QJsonObject delta{{QStringLiteral("type"), QStringLiteral("content_block_delta")},
                          {QStringLiteral("index"), 0},
                          {QStringLiteral("delta"), QJsonObject{{QStringLiteral("type"), QStringLiteral("text_delta")},
                                                                {QStringLiteral("text"), text}}}};
  return sseEvent(QJsonDocument(delta).toJson(QJsonDocument::Compact), "content_block_delta");
}

QByteArray messageStopEvent() { return sseEvent(R"({"type":"message_stop"})", "message_stop"); }

}  // namespace brevio::test
