#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

#include <deque>
#include <functional>
#include <vector>

class QTcpSocket;

namespace brevio::test {

// One request as the server received it. Header names are lower-cased.
struct RecordedRequest {
  QByteArray method;
  QByteArray path;
  QHash<QByteArray, QByteArray> headers;
  QByteArray body;

  bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
  QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
  QJsonObject json() const;
};

// What the server plays back for one request: raw byte fragments, each sent
// in its own write with a short pause between them (so they tend to arrive in
// separate reads), then the connection is closed or held open.
struct ScriptedResponse {
  struct Step {
    QByteArray bytes;
    int pauseBeforeMs = 0;
  };
  std::vector<Step> steps;
  bool holdOpen = false;  // keep the connection open after the last step

  ScriptedResponse& send(QByteArray bytes, int pauseBeforeMs = 2);
  ScriptedResponse& hold();

  // A complete answer with Content-Length.
  static ScriptedResponse fixed(int status, QByteArray body, QByteArray contentType = "application/json",
                                QList<QPair<QByteArray, QByteArray>> headers = {});
  // A body that ends when the server closes the connection; each fragment is
  // written separately.
  static ScriptedResponse streamed(int status, const QList<QByteArray>& fragments,
                                   QByteArray contentType = "text/event-stream");
  // A chunked body; `complete` false drops the final chunk (the connection
  // breaks off mid-body).
  static ScriptedResponse chunked(int status, const QList<QByteArray>& fragments, bool complete = true,
                                  QByteArray contentType = "text/event-stream");
  // Only the status line and headers of a streamed body, then nothing.
  static ScriptedResponse headOnly(int status, QByteArray contentType = "text/event-stream");
  // `body` cut into pieces of `size` bytes, each sent on its own.
  static QList<QByteArray> splitEvery(const QByteArray& body, int size);
};

// A loopback HTTP/1.1 server that answers requests from a script, in order,
// and records what it received.
class ScriptedHttpServer final : public QObject {
  Q_OBJECT

 public:
  ScriptedHttpServer();
  ~ScriptedHttpServer() override;

  // The server's address with `path` appended ("http://127.0.0.1:PORT/path").
  QUrl url(const QString& path = QString()) const;
  quint16 port() const;

  void enqueue(ScriptedResponse response);
  // Answers every request not covered by the queue (default: 404).
  void setFallback(std::function<ScriptedResponse(const RecordedRequest&)> fallback);

  const QList<RecordedRequest>& requests() const { return m_requests; }
  int closedByClient() const { return m_closedByClient; }
  // Processes events until `count` requests arrived (false after 5 s).
  bool waitForRequests(int count);
  // Processes events until a client closed a connection (false after 5 s).
  bool waitForClientClose(int count = 1);

 private:
  struct Connection;
  void onNewConnection();
  void onReadyRead(Connection* connection);
  void play(Connection* connection, ScriptedResponse response);
  void playStep(QPointer<QTcpSocket> socket, std::shared_ptr<ScriptedResponse> response, size_t index);

  QTcpServer m_server;
  std::deque<ScriptedResponse> m_queue;
  std::function<ScriptedResponse(const RecordedRequest&)> m_fallback;
  QList<RecordedRequest> m_requests;
  std::vector<std::unique_ptr<Connection>> m_connections;
  int m_closedByClient = 0;
};

// Server-sent event lines for the messages format.
QByteArray sseEvent(const QByteArray& json, const QByteArray& eventName = {});
QByteArray textDeltaEvent(const QString& text);
QByteArray messageStopEvent();

}  // namespace brevio::test
