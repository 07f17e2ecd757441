#include "agent/AgentProtocolServer.h"

#include "agent/AgentJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace brevio {

namespace {

bool isValidId(const QJsonValue& id) { return id.isString() || id.isDouble(); }

}  // namespace

const QStringList& AgentProtocolServer::supportedRevisions() {
  static const QStringList revisions{"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
  return revisions;
}

AgentProtocolServer::AgentProtocolServer(AgentServerIdentity identity, Sink sink, QObject* parent)
    : QObject(parent), m_identity(std::move(identity)), m_sink(std::move(sink)) {}

void AgentProtocolServer::handle(const QString& method, Handler handler) { m_handlers.insert(method, std::move(handler)); }

void AgentProtocolServer::receive(const QByteArray& message) {
  if (message.trimmed().isEmpty()) return;
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(message, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    replyError(QJsonValue::Null, JsonRpcError::kParseError, QStringLiteral("Parse error: ") + parseError.errorString());
    return;
  }
  if (!document.isObject()) {
    replyError(QJsonValue::Null, JsonRpcError::kInvalidRequest,
               QStringLiteral("Invalid request: a message must be one JSON object (batches are not supported)"));
    return;
  }
  const QJsonObject object = document.object();
  const QJsonValue id = object.value("id");
  const QJsonValue method = object.value("method");
  const bool hasId = object.contains("id");

  if (!method.isString()) {
    // A reply of the client to a request of ours; this server sends none, so
    // there is nothing to pair it with.
    if (hasId && (object.contains("result") || object.contains("error"))) return;
    replyError(hasId && isValidId(id) ? id : QJsonValue(QJsonValue::Null), JsonRpcError::kInvalidRequest,
               QStringLiteral("Invalid request: \"method\" must be a string"));
    return;
  }
  if (object.value("jsonrpc") != QJsonValue("2.0")) {
    if (hasId)
      replyError(isValidId(id) ? id : QJsonValue(QJsonValue::Null), JsonRpcError::kInvalidRequest,
                 QStringLiteral("Invalid request: \"jsonrpc\" must be \"2.0\""));
    return;
  }
  if (!hasId) return;  // notifications (initialized, cancelled, …) need no answer
  if (!isValidId(id)) {
    replyError(QJsonValue::Null, JsonRpcError::kInvalidRequest,
               QStringLiteral("Invalid request: \"id\" must be a string or a number"));
    return;
  }
  const QJsonValue params = object.value("params");
  if (!params.isUndefined() && !params.isObject()) {
    replyError(id, JsonRpcError::kInvalidParams, QStringLiteral("Invalid params: \"params\" must be an object"));
    return;
  }
  serve(id, method.toString(), params.toObject());
}

void AgentProtocolServer::endOfInput() {
  m_inputEnded = true;
  finishIfDone();
}

QCoro::Task<void> AgentProtocolServer::serve(QJsonValue id, QString method, QJsonObject params) {
  if (method == QLatin1String("initialize")) {
    reply(id, initialize(params));
    co_return;
  }
  if (method == QLatin1String("ping")) {
    reply(id, JsonRpcOutcome::success({}));
    co_return;
  }
  const auto handler = m_handlers.constFind(method);
  if (handler == m_handlers.cend()) {
    replyError(id, JsonRpcError::kMethodNotFound, QStringLiteral("Method not found: ") + method);
    co_return;
  }
  const Handler run = *handler;
  ++m_inFlight;
  QPointer<AgentProtocolServer> self(this);
  const JsonRpcOutcome outcome = co_await run(params);
  if (!self) co_return;
  --m_inFlight;
  reply(id, outcome);
  finishIfDone();
}

JsonRpcOutcome AgentProtocolServer::initialize(const QJsonObject& params) const {
  const QString asked = params.value("protocolVersion").toString();
  const QString revision = supportedRevisions().contains(asked) ? asked : supportedRevisions().first();
  QJsonObject serverInfo{{"name", m_identity.name}, {"version", m_identity.version}};
  QJsonObject capabilities{{"tools", QJsonObject{{"listChanged", false}}},
                           {"prompts", QJsonObject{{"listChanged", false}}}};
  return JsonRpcOutcome::success({{"protocolVersion", revision},
                                  {"capabilities", capabilities},
                                  {"serverInfo", serverInfo},
                                  {"instructions", m_identity.instructions}});
}

void AgentProtocolServer::reply(const QJsonValue& id, const JsonRpcOutcome& outcome) {
  QJsonObject message{{"jsonrpc", "2.0"}, {"id", id}};
  if (outcome.error) {
    message.insert("error", QJsonObject{{"code", outcome.error->code}, {"message", outcome.error->message}});
  } else {
    message.insert("result", outcome.result);
  }
  m_sink(compactJson(message));
}

void AgentProtocolServer::replyError(const QJsonValue& id, int code, const QString& message) {
  reply(id, JsonRpcOutcome::failure(code, message));
}

void AgentProtocolServer::finishIfDone() {
  if (m_finished || !m_inputEnded || m_inFlight > 0) return;
  m_finished = true;
  Q_EMIT finished();
}

}  // namespace brevio
