#include "e2e/FakeModelServer.h"
#include "platform/core/ThreadContext.h"
#include "support/LoopbackServer.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace brevio::e2e {

namespace {

// How often a held file sends a byte: far below any wait for a stalled download.
constexpr std::chrono::seconds kTrickleEvery{5};

QByteArray chunkEvent(const QJsonObject& delta, const QJsonValue& finishReason) {
  const QJsonObject choice{{QStringLiteral("index"), 0},
                           {QStringLiteral("delta"), delta},
                           {QStringLiteral("finish_reason"), finishReason}};
  const QJsonObject chunk{{QStringLiteral("id"), QStringLiteral("chatcmpl-e2e")},
                          {QStringLiteral("object"), QStringLiteral("chat.completion.chunk")},
                          {QStringLiteral("model"), FakeModelServer::modelName()},
                          {QStringLiteral("choices"), QJsonArray{choice}}};
  return "data: " + QJsonDocument(chunk).toJson(QJsonDocument::Compact) + "\n\n";
}

QByteArray contentEvents(const QString& text) {
  QByteArray events;
  constexpr qsizetype kPiece = 24;
  for (qsizetype at = 0; at < text.size(); at += kPiece)
    events += chunkEvent(QJsonObject{{QStringLiteral("content"), text.mid(at, kPiece)}}, QJsonValue::Null);
  return events;
}

QByteArray openingEvent() {
  return chunkEvent(QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")}}, QJsonValue::Null);
}

// The local (Ollama) chat format: one JSON object a line, the last "done".
QByteArray ollamaChatLines(const QString& text) {
  QByteArray lines;
  for (qsizetype at = 0; at < text.size(); at += 12) {
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                              {QStringLiteral("content"), text.mid(at, 12)}};
    lines += QJsonDocument(QJsonObject{{QStringLiteral("message"), message}, {QStringLiteral("done"), false}})
                 .toJson(QJsonDocument::Compact) +
             '\n';
  }
  const QJsonObject last{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), QString()}};
  return lines + QJsonDocument(QJsonObject{{QStringLiteral("message"), last}, {QStringLiteral("done"), true}})
                     .toJson(QJsonDocument::Compact) +
         '\n';
}

QByteArray closingEvents() { return chunkEvent(QJsonObject{}, QStringLiteral("stop")) + "data: [DONE]\n\n"; }

QByteArray response(int status, const QByteArray& reason, const QByteArray& type, const QByteArray& body,
                    bool withLength = true) {
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: " + type +
                    "\r\nCache-Control: no-cache\r\nConnection: close\r\n";
  if (withLength) head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  return head + "\r\n" + body;
}

}  // namespace

QByteArray ModelRequest::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key == name.toLower()) return value;
  return {};
}

QJsonObject ModelRequest::json() const { return QJsonDocument::fromJson(body).object(); }

QString ModelRequest::messagesOf(const QString& role) const {
  QStringList parts;
  for (const QJsonValue& message : json().value(QStringLiteral("messages")).toArray())
    if (message.toObject().value(QStringLiteral("role")).toString() == role)
      parts.append(message.toObject().value(QStringLiteral("content")).toString());
  return parts.join(QStringLiteral("\n\n"));
}

// Lives on the server thread; everything it touches from the test thread is
// behind the mutex.
class FakeModelServer::Worker : public test::LoopbackWorker {
 public:
  QString m_reply = QStringLiteral("Meeting\nA meeting took place.\n\n## Summary\nA meeting took place.");
  QHash<QByteArray, QByteArray> m_files;
  QHash<QByteArray, QByteArray> m_fileTags;
  int m_failureStatus = 0;
  QByteArray m_failureBody;
  QList<ModelRequest> m_requests;
  qsizetype m_holdAfter = -1;
  qsizetype m_fileHoldAfter = -1;

  // Sends what held replies still owe and ends them.
  // Sends what held files still owe and ends them.
  void releaseHeldFiles() {
    const auto held = std::exchange(m_heldFiles, {});
    for (const auto& [socket, rest] : held) {
      if (!socket) continue;
      socket->write(std::exchange(*rest, {}));
      socket->flush();
      socket->disconnectFromHost();
    }
  }

  void releaseHeld() {
    const auto held = std::exchange(m_held, {});
    for (const auto& [socket, rest] : held) {
      if (!socket) continue;
      socket->write(contentEvents(rest) + closingEvents());
      socket->flush();
      socket->disconnectFromHost();
    }
  }

 private:
  QList<QPair<QPointer<QTcpSocket>, QString>> m_held;
  // What each held file still owes; it trickles out a byte at a time.
  QList<QPair<QPointer<QTcpSocket>, std::shared_ptr<QByteArray>>> m_heldFiles;

  void serve(QTcpSocket* socket) override {
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      *buffer += socket->readAll();
      const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
      if (headEnd < 0) return;
      ModelRequest request;
      const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      request.method = first.value(0);
      request.path = first.value(1);
      qsizetype length = 0;
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name == "content-length") length = value.toLongLong();
      }
      if (buffer->size() - (headEnd + 4) < length) return;  // the body is still coming
      request.body = buffer->mid(headEnd + 4, length);
      buffer->clear();
      answer(socket, request);
    });
  }

  void answer(QTcpSocket* socket, const ModelRequest& request) {
    QString reply;
    int failureStatus = 0;
    QByteArray failureBody;
    qsizetype holdAfter = -1;
    qsizetype fileHoldAfter = -1;
    std::optional<QByteArray> file;
    QByteArray fileTag;
    {
      QMutexLocker lock(&m_mutex);
      m_requests.append(request);
      if ((request.method == "GET" || request.method == "HEAD") && m_files.contains(request.path)) {
        file = m_files.value(request.path);
        fileTag = m_fileTags.value(request.path);
      }
      reply = m_reply;
      failureStatus = m_failureStatus;
      failureBody = m_failureBody;
      holdAfter = m_holdAfter;
      fileHoldAfter = m_fileHoldAfter;
    }
    const QByteArray path = request.path.left(request.path.indexOf('?') < 0 ? request.path.size()
                                                                            : request.path.indexOf('?'));
    if (file && fileHoldAfter >= 0 && fileHoldAfter < file->size()) {
      const QByteArray whole = response(200, "OK", "application/octet-stream", *file);
      const qsizetype head = whole.size() - file->size();
      const qsizetype first = head + fileHoldAfter / 2;
      const qsizetype sent = head + fileHoldAfter;
      socket->write(whole.left(first));
      socket->flush();
      // The second half comes a second later: clients report progress at
      // most every half second, so one burst at the start would show none.
      QPointer<QTcpSocket> guarded(socket);
      QTimer::singleShot(1000, socket, [guarded, more = whole.mid(first, sent - first)] {
        if (!guarded) return;
        guarded->write(more);
        guarded->flush();
      });
      // Then a byte now and then, never the last: a slow download that is
      // still alive, so the app's watch for stalled downloads keeps it
      // however long the test takes to look at it.
      const auto rest = std::make_shared<QByteArray>(whole.mid(sent));
      auto* trickle = new QTimer(socket);
      QObject::connect(trickle, &QTimer::timeout, socket, [guarded, rest] {
        if (!guarded || rest->size() <= 1) return;
        guarded->write(rest->left(1));
        guarded->flush();
        rest->remove(0, 1);
      });
      trickle->start(kTrickleEvery);
      m_heldFiles.append({guarded, rest});
      return;
    }
    if (file && request.method == "HEAD") {
      // As a hub answers: the size and the version's tag, no body.
      const QByteArray whole = response(200, "OK", "application/octet-stream", *file);
      socket->write(whole.left(whole.size() - file->size() - 2) + "ETag: " + fileTag + "\r\n\r\n");
    } else if (file) {
      const QByteArray whole = response(200, "OK", "application/octet-stream", *file);
      const qsizetype headEnd = whole.size() - file->size() - 2;
      socket->write(whole.left(headEnd) + "ETag: " + fileTag + "\r\n" + whole.mid(headEnd));
    } else if (request.method == "POST" && path.endsWith("/chat/completions")) {
      if (failureStatus != 0) {
        socket->write(response(failureStatus, "Error", "application/json", failureBody));
      } else {
        const qsizetype sent = holdAfter < 0 ? reply.size() : std::min(holdAfter, reply.size());
        QByteArray events = openingEvent() + contentEvents(reply.left(sent));
        if (holdAfter >= 0) {
          socket->write(response(200, "OK", "text/event-stream", events, false));
          socket->flush();
          m_held.append({QPointer<QTcpSocket>(socket), reply.mid(sent)});
          return;
        }
        socket->write(response(200, "OK", "text/event-stream", events + closingEvents(), false));
      }
    } else if (request.method == "POST" && path == "/api/chat") {
      if (failureStatus != 0) {
        socket->write(response(failureStatus, "Error", "application/json", failureBody));
      } else {
        socket->write(response(200, "OK", "application/x-ndjson", ollamaChatLines(reply), false));
      }
    } else if (request.method == "GET" && path == "/api/tags") {
      const QJsonObject tags{{QStringLiteral("models"),
                              QJsonArray{QJsonObject{{QStringLiteral("name"), FakeModelServer::modelName()}}}}};
      socket->write(response(200, "OK", "application/json", QJsonDocument(tags).toJson(QJsonDocument::Compact)));
    } else if (request.method == "GET" && path.endsWith("/models")) {
      const QJsonObject models{
          {QStringLiteral("object"), QStringLiteral("list")},
          {QStringLiteral("data"), QJsonArray{QJsonObject{{QStringLiteral("id"), FakeModelServer::modelName()},
                                                          {QStringLiteral("object"), QStringLiteral("model")}}}}};
      socket->write(response(200, "OK", "application/json", QJsonDocument(models).toJson(QJsonDocument::Compact)));
    } else {
      socket->write(response(404, "Not Found", "application/json", R"({"error":{"message":"not found"}})"));
    }
    socket->flush();
    socket->disconnectFromHost();
  }
};

FakeModelServer::FakeModelServer() = default;

FakeModelServer::~FakeModelServer() = default;

bool FakeModelServer::listen() { return m_server.listen(); }

QString FakeModelServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_server.port()); }

void FakeModelServer::setReply(const QString& text) {
  QMutexLocker lock(&m_server.worker()->m_mutex);
  m_server.worker()->m_reply = text;
  m_server.worker()->m_failureStatus = 0;
}

void FakeModelServer::holdReplyAfter(qsizetype characters) {
  QMutexLocker lock(&m_server.worker()->m_mutex);
  m_server.worker()->m_holdAfter = characters;
}

void FakeModelServer::releaseReplies() {
  {
    QMutexLocker lock(&m_server.worker()->m_mutex);
    m_server.worker()->m_holdAfter = -1;
  }
  runOn(m_server.worker(), [this] { m_server.worker()->releaseHeld(); });
}

void FakeModelServer::holdFilesAfter(qsizetype bytes) {
  QMutexLocker lock(&m_server.worker()->m_mutex);
  m_server.worker()->m_fileHoldAfter = bytes;
}

void FakeModelServer::releaseFiles() {
  {
    QMutexLocker lock(&m_server.worker()->m_mutex);
    m_server.worker()->m_fileHoldAfter = -1;
  }
  runOn(m_server.worker(), [this] { m_server.worker()->releaseHeldFiles(); });
}

void FakeModelServer::serveFile(const QByteArray& path, const QByteArray& body) {
  QMutexLocker lock(&m_server.worker()->m_mutex);
  m_server.worker()->m_files.insert(path, body);
  // Each version of a file has a tag of its own, as a hub's strong ETag.
  m_server.worker()->m_fileTags.insert(path, '"' + QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex() + '"');
}

QString FakeModelServer::rootUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.port()); }

void FakeModelServer::setFailure(int status, const QByteArray& body) {
  QMutexLocker lock(&m_server.worker()->m_mutex);
  m_server.worker()->m_failureStatus = status;
  m_server.worker()->m_failureBody = body;
}

QList<ModelRequest> FakeModelServer::requests() const {
  QMutexLocker lock(&m_server.worker()->m_mutex);
  return m_server.worker()->m_requests;
}

QList<ModelRequest> FakeModelServer::completionRequests() const {
  QList<ModelRequest> found;
  for (const ModelRequest& request : requests())
    if (request.method == "POST" && (request.path.contains("/chat/completions") || request.path == "/api/chat"))
      found.append(request);
  return found;
}

}  // namespace brevio::e2e
