#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include "platform/core/Cancellation.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

// A JSON-RPC error a method handler answers with.
struct JsonRpcError {
  int code = 0;
  QString message;

  static constexpr int kParseError = -32700;
  static constexpr int kInvalidRequest = -32600;
  static constexpr int kMethodNotFound = -32601;
  static constexpr int kInvalidParams = -32602;
  static constexpr int kInternalError = -32603;
  static constexpr int kServerNotInitialized = -32002;
};

struct JsonRpcOutcome {
  QJsonObject result;
  std::optional<JsonRpcError> error;

  static JsonRpcOutcome success(QJsonObject value) { return {std::move(value), std::nullopt}; }
  static JsonRpcOutcome failure(int code, QString message) { return {{}, JsonRpcError{code, std::move(message)}}; }
};

struct AgentServerIdentity {
  QString name;
  QString version;
  QString instructions;
};

// The agent protocol (Model Context Protocol) over JSON-RPC 2.0, one message
// per line: the initialize handshake with revision negotiation, ping, and the
// methods registered with handle(). Each request runs as its own coroutine,
// so a handler that waits holds up no other request; answers go out as they
// finish and the id pairs them, written back exactly as it came. Malformed
// input gets a JSON-RPC error; methods other than ping wait for initialize.
class AgentProtocolServer : public QObject {
  Q_OBJECT

 public:
  // `cancelled` fires when the client cancels the request or goes away.
  using Handler = std::function<QCoro::Task<JsonRpcOutcome>(QJsonObject params, CancellationToken cancelled)>;
  using SimpleHandler = std::function<QCoro::Task<JsonRpcOutcome>(QJsonObject params)>;
  using Sink = std::function<void(const QByteArray& line)>;

  static const QStringList& supportedRevisions();  // newest first

  AgentProtocolServer(AgentServerIdentity identity, Sink sink, QObject* parent = nullptr);

  void handle(const QString& method, Handler handler);
  void handle(const QString& method, SimpleHandler handler);

  // One received message, without its line feed.
  void receive(const QByteArray& message);
  // A message the transport dropped unread for its size (of at most
  // `maxBytes`): answered with an error, since its id is unknown.
  void refuseTooLarge(qsizetype maxBytes);
  // The client closed its side: finished() follows once every request that
  // already arrived has been answered.
  void endOfInput();
  // The client went away: the work of every running request stops.
  void cancelAll();

  int requestsInFlight() const { return m_inFlight; }

 Q_SIGNALS:
  void finished();

 private:
  // `id` is the request id's JSON text exactly as the client sent it.
  QCoro::Task<void> serve(QByteArray id, QString method, QJsonObject params);
  JsonRpcOutcome initialize(const QJsonObject& params);
  void cancelRequest(const QByteArray& message);
  void reply(const QByteArray& id, const JsonRpcOutcome& outcome);
  void replyError(const QByteArray& id, int code, const QString& message);
  void finishIfDone();

  AgentServerIdentity m_identity;
  Sink m_sink;
  QHash<QString, Handler> m_handlers;
  QHash<QByteArray, std::shared_ptr<CancellationSource>> m_running;
  bool m_initialized = false;
  int m_inFlight = 0;
  bool m_inputEnded = false;
  bool m_finished = false;
};

}  // namespace brevio
