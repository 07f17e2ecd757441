#include "agent/AgentProtocolServer.h"

#include "agent/AgentJson.h"
#include "agent/SecretScanner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace brevio {

namespace {

bool isValidId(const QJsonValue& id) { return id.isString() || id.isDouble(); }

const QByteArray kNullId = QByteArrayLiteral("null");

qsizetype skipSpace(const QByteArray& json, qsizetype at) {
  while (at < json.size() && (json[at] == ' ' || json[at] == '\t' || json[at] == '\r' || json[at] == '\n')) ++at;
  return at;
}

// Where the JSON value that starts at `at` ends; -1 when it does not. Only
// strings and nesting are followed: the text already parsed as JSON.
qsizetype valueEnd(const QByteArray& json, qsizetype at) {
  if (at >= json.size()) return -1;
  const char first = json[at];
  if (first == '"') {
    for (qsizetype i = at + 1; i < json.size(); ++i) {
      if (json[i] == '\\') ++i;
      else if (json[i] == '"') return i + 1;
    }
    return -1;
  }
  if (first == '{' || first == '[') {
    int depth = 0;
    for (qsizetype i = at; i < json.size(); ++i) {
      const char c = json[i];
      if (c == '"') {
        i = valueEnd(json, i);
        if (i < 0) return -1;
        --i;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return -1;
  }
  qsizetype i = at;
  while (i < json.size() && !QByteArrayView(",}] \t\r\n").contains(json[i])) ++i;
  return i;
}

// The text of a member of the top-level object exactly as written (the last
// one when the key repeats); a number keeps every digit that a parsed double
// would lose.
std::optional<QByteArray> rawMember(const QByteArray& json, const QString& key) {
  qsizetype at = skipSpace(json, 0);
  if (at >= json.size() || json[at] != '{') return std::nullopt;
  at = skipSpace(json, at + 1);
  std::optional<QByteArray> found;
  while (at < json.size() && json[at] == '"') {
    const qsizetype keyEnd = valueEnd(json, at);
    if (keyEnd < 0) return std::nullopt;
    const auto name = parseJsonValue(json.mid(at, keyEnd - at));
    at = skipSpace(json, keyEnd);
    if (at >= json.size() || json[at] != ':') return std::nullopt;
    at = skipSpace(json, at + 1);
    const qsizetype end = valueEnd(json, at);
    if (end < 0) return std::nullopt;
    if (name && name->toString() == key) found = json.mid(at, end - at);
    at = skipSpace(json, end);
    if (at < json.size() && json[at] == ',') at = skipSpace(json, at + 1);
  }
  return found;
}

// The id as it goes back: strings re-encoded, numbers as they were written.
QByteArray idText(const QJsonValue& id, const std::optional<QByteArray>& raw) {
  if (id.isDouble() && raw) return raw->trimmed();
  return compactJson(id);
}

}  // namespace

const QStringList& AgentProtocolServer::supportedRevisions() {
  static const QStringList revisions{"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
  return revisions;
}

AgentProtocolServer::AgentProtocolServer(AgentServerIdentity identity, Sink sink, QObject* parent)
    : QObject(parent), m_identity(std::move(identity)), m_sink(std::move(sink)) {}

void AgentProtocolServer::handle(const QString& method, Handler handler) { m_handlers.insert(method, std::move(handler)); }

void AgentProtocolServer::handle(const QString& method, SimpleHandler handler) {
  handle(method, Handler([handler = std::move(handler)](QJsonObject params, CancellationToken) {
           return handler(std::move(params));
         }));
}

void AgentProtocolServer::cancelRequest(const QByteArray& message) {
  const auto params = rawMember(message, QStringLiteral("params"));
  if (!params) return;
  const auto raw = rawMember(*params, QStringLiteral("requestId"));
  if (!raw) return;
  const auto requestId = parseJsonValue(*raw);
  if (!requestId || !isValidId(*requestId)) return;
  if (const auto running = m_running.value(idText(*requestId, raw))) running->cancel();
}

void AgentProtocolServer::cancelAll() {
  for (const auto& running : std::as_const(m_running)) running->cancel();
}

void AgentProtocolServer::receive(const QByteArray& message) {
  if (message.trimmed().isEmpty()) return;
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(message, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    replyError(kNullId, JsonRpcError::kParseError, QStringLiteral("Parse error: ") + parseError.errorString());
    return;
  }
  if (!document.isObject()) {
    replyError(kNullId, JsonRpcError::kInvalidRequest,
               QStringLiteral("Invalid request: a message must be one JSON object (batches are not supported)"));
    return;
  }
  const QJsonObject object = document.object();
  const QJsonValue jsonId = object.value("id");
  const QJsonValue method = object.value("method");
  const bool hasId = object.contains("id");
  const QByteArray id = hasId && isValidId(jsonId) ? idText(jsonId, rawMember(message, QStringLiteral("id"))) : kNullId;

  if (!method.isString()) {
    // A reply of the client to a request of ours; this server sends none, so
    // there is nothing to pair it with.
    if (hasId && (object.contains("result") || object.contains("error"))) return;
    replyError(id, JsonRpcError::kInvalidRequest, QStringLiteral("Invalid request: \"method\" must be a string"));
    return;
  }
  if (object.value("jsonrpc") != QJsonValue("2.0")) {
    if (hasId)
      replyError(id, JsonRpcError::kInvalidRequest, QStringLiteral("Invalid request: \"jsonrpc\" must be \"2.0\""));
    return;
  }
  if (!hasId) {
    // Notifications need no answer; a cancelled request's work stops.
    if (method.toString() == QLatin1String("notifications/cancelled")) cancelRequest(message);
    return;
  }
  if (!isValidId(jsonId)) {
    replyError(kNullId, JsonRpcError::kInvalidRequest,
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

void AgentProtocolServer::refuseTooLarge(qsizetype maxBytes) {
  replyError(kNullId, JsonRpcError::kInvalidRequest,
             QStringLiteral("Invalid request: a message may be at most %1 bytes; this one was dropped unread.")
                 .arg(maxBytes));
}

void AgentProtocolServer::endOfInput() {
  m_inputEnded = true;
  finishIfDone();
}

QCoro::Task<void> AgentProtocolServer::serve(QByteArray id, QString method, QJsonObject params) {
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
  if (!m_initialized) {
    replyError(id, JsonRpcError::kServerNotInitialized,
               QStringLiteral("Server not initialized: send initialize before %1.").arg(method));
    co_return;
  }
  const Handler run = *handler;
  const auto source = std::make_shared<CancellationSource>();
  m_running.insert(id, source);
  ++m_inFlight;
  QPointer<AgentProtocolServer> self(this);
  QCoro::Task<JsonRpcOutcome> work = run(params, source->token());
  const JsonRpcOutcome outcome = co_await std::move(work);
  if (!self) co_return;
  --m_inFlight;
  if (m_running.value(id) == source) m_running.remove(id);
  // A cancelled request gets no answer.
  if (!source->isCancelled()) reply(id, outcome);
  finishIfDone();
}

JsonRpcOutcome AgentProtocolServer::initialize(const QJsonObject& params) {
  m_initialized = true;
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

void AgentProtocolServer::reply(const QByteArray& id, const JsonRpcOutcome& outcome) {
  QJsonObject message{{"jsonrpc", "2.0"}};
  if (outcome.error) {
    // Error texts may echo what the client sent.
    message.insert("error", QJsonObject{{"code", outcome.error->code},
                                        {"message", SecretScanner::redact(outcome.error->message)}});
  } else {
    message.insert("result", outcome.result);
  }
  // The id is spliced in as text so that it goes back exactly as it came.
  m_sink(QByteArrayLiteral("{\"id\":") + id + ',' + compactJson(message).mid(1));
}

void AgentProtocolServer::replyError(const QByteArray& id, int code, const QString& message) {
  reply(id, JsonRpcOutcome::failure(code, message));
}

void AgentProtocolServer::finishIfDone() {
  if (m_finished || !m_inputEnded || m_inFlight > 0) return;
  m_finished = true;
  Q_EMIT finished();
}

}  // namespace brevio
