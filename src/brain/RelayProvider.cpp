#include "brain/RelayProvider.h"

#include "brain/BrainHttp.h"
#include "brain/MessageEvents.h"
#include "brain/NetworkHosts.h"
#include "brain/RelayCredential.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace brevio {

namespace {

const QString kProvider = QString::fromLatin1(RelayCredential::kServiceName);
const QString kDomain = QString::fromLatin1(RelayCredential::kErrorDomain);
const QString kRegionMessage = QStringLiteral("Tavlin AI isn't available in your country. Pick a model in Settings.");

QUrl messagesURL() {
  QUrl url = RelayCredential::relayBaseURL().value_or(QUrl());
  QString path = url.path();
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  url.setPath(path + QStringLiteral("v1/messages"));
  return url;
}

std::optional<QJsonObject> errorObject(const QString& body) {
  const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
  if (!document.isObject()) return std::nullopt;
  const QJsonValue error = document.object().value(QLatin1String("error"));
  if (!error.isObject()) return std::nullopt;
  return error.toObject();
}

bool containsJsonString(const QString& payload, const char* word) {
  return payload.contains(QLatin1Char('"') + QLatin1String(word) + QLatin1Char('"'));
}

struct SentRequest {
  std::unique_ptr<HttpExchange> exchange;
  QString token;
};

// Sends the request with the current token; a failure to get a token or to
// reach the relay comes back as the error.
QCoro::Task<std::variant<SentRequest, BrainError>> send(QByteArray body, std::optional<QString> recipient,
                                                         CancellationToken cancellation) {
  const RelayCredential::TokenResult pin = co_await RelayCredential::resolvePin();
  if (const auto* failure = std::get_if<BrainError>(&pin)) co_return *failure;
  const QString token = std::get<QString>(pin);
  HttpRequest request;
  request.url = messagesURL();
  request.method = "POST";
  request.timeouts = brainSession();
  request.headers.emplace_back("Authorization", "Bearer " + token.toUtf8());
  request.headers.emplace_back("content-type", "application/json");
  request.headers.emplace_back("accept", "text/event-stream");
  if (recipient) {
    // Qt drops a header whose value is a null array; an empty recipient is still sent.
    QByteArray value = recipient->toUtf8();
    if (value.isNull()) value = QByteArray("");
    request.headers.emplace_back("x-tavlin-recipient", value);
  }
  request.body = body;
  auto exchange = std::make_unique<HttpExchange>(request, cancellation);
  if (!co_await exchange->waitForHead()) co_return *exchange->failure();
  co_return SentRequest{std::move(exchange), token};
}

// Reads the events of a successful answer; nothing when the message stopped.
QCoro::Task<std::optional<BrainError>> readRelayEvents(HttpExchange& exchange, BrainStreamWriter& writer) {
  EventAssembler assembler;
  // Some event ends the reply: a failure, or nothing for a stop.
  const auto handle = [&writer](const QString& payload) -> std::optional<std::optional<BrainError>> {
    if (const auto failure = eventFailure(payload)) return std::optional<BrainError>(relayEventError(payload, *failure));
    if (isMessageStop(payload)) return std::optional<BrainError>();
    if (const auto chunk = textDelta(payload)) writer.yield(*chunk);
    return std::nullopt;
  };
  while (true) {
    const std::optional<QByteArray> line = co_await exchange.nextLine();
    if (!line) break;
    if (const auto payload = assembler.feed(QString::fromUtf8(*line))) {
      if (const auto end = handle(*payload)) {
        exchange.close();
        co_return *end;
      }
    }
  }
  if (exchange.failure()) co_return mapBrainTransportError(*exchange.failure(), kProvider);
  if (const auto payload = assembler.finish()) {
    if (const auto end = handle(*payload)) co_return *end;
  }
  co_return relayIncompleteError();
}

QCoro::Task<void> runRelayExchange(QByteArray body, std::optional<QString> recipient, BrainStreamWriter writer) {
  const std::optional<QUrl> base = RelayCredential::relayBaseURL();
  if (!base) {
    writer.fail(RelayCredential::relayNotSetUpError());
    co_return;
  }
  if (!mayCarryCredential(*base)) {
    writer.fail(makePlainHttpKeyError(kProvider));
    co_return;
  }
  auto sent = co_await send(body, recipient, writer.cancellation());
  if (auto* failure = std::get_if<BrainError>(&sent)) {
    writer.fail(mapBrainTransportError(*failure, kProvider));
    co_return;
  }
  if (std::get<SentRequest>(sent).exchange->status() == 401) {
    // The relay no longer knows this install: register anew, once.
    SentRequest rejected = std::move(std::get<SentRequest>(sent));
    rejected.exchange->close();
    RelayCredential::forgetToken(rejected.token);
    sent = co_await send(body, recipient, writer.cancellation());
    if (auto* failure = std::get_if<BrainError>(&sent)) {
      writer.fail(mapBrainTransportError(*failure, kProvider));
      co_return;
    }
  }
  HttpExchange& exchange = *std::get<SentRequest>(sent).exchange;
  if (exchange.status() < 200 || exchange.status() > 299) {
    const std::optional<QString> errorBody = co_await collectErrorBody(exchange, 401);
    if (!errorBody) {
      writer.fail(mapBrainTransportError(*exchange.failure(), kProvider));
      co_return;
    }
    writer.fail(relayErrorForBody(exchange.status(), *errorBody));
    co_return;
  }
  const std::optional<BrainError> failure = co_await readRelayEvents(exchange, writer);
  if (failure)
    writer.fail(*failure);
  else
    writer.finish();
}

}  // namespace

BrainError relayStatusError(int status, const QString& message) {
  BrainError error;
  error.domain = kDomain;
  error.code = status;
  error.message = message;
  error.retryable = status == 502 || status == 503 || status == 504;
  error.opensSettings = message == kRegionMessage;
  return error;
}

BrainError relayEventError(const QString& payload, const QString& message) {
  BrainError error;
  error.domain = kDomain;
  error.code = -2;
  error.message = message;
  error.retryable = containsJsonString(payload, "overloaded_error") || containsJsonString(payload, "api_error") ||
                    containsJsonString(payload, "upstream_incomplete");
  error.errorClass = containsJsonString(payload, "refusal") ? QStringLiteral("refusal") : QStringLiteral("stream_broken");
  return error;
}

BrainError relayIncompleteError() {
  BrainError error;
  error.domain = kDomain;
  error.code = -2;
  error.message = QStringLiteral("%1 couldn't finish. Try again.").arg(kProvider);
  error.retryable = true;
  error.errorClass = QStringLiteral("stream_broken");
  return error;
}

BrainError makeRecipientChangedError(const QString& recipient, const QString& name) {
  BrainError error;
  error.domain = kDomain;
  error.code = 409;
  error.message = QCoreApplication::translate("RelayProvider", "Tavlin AI now sends notes to %1. Allow it to continue.")
                      .arg(name);
  error.recipientChange = RecipientChange{recipient, name};
  return error;
}

BrainError relayErrorForBody(int status, const QString& body) {
  const std::optional<QJsonObject> error = errorObject(body);
  if (error && error->value(QLatin1String("type")) == QLatin1String("region_blocked"))
    return relayStatusError(status, kRegionMessage);
  if (status == 409 && error && error->value(QLatin1String("type")) == QLatin1String("recipient_changed") &&
      error->value(QLatin1String("recipient")).isString()) {
    const QString recipient = error->value(QLatin1String("recipient")).toString();
    const QJsonValue name = error->value(QLatin1String("name"));
    return makeRecipientChangedError(recipient, name.isString() ? name.toString() : recipient);
  }
  if (error && error->value(QLatin1String("message")).isString())
    return relayStatusError(status, error->value(QLatin1String("message")).toString());
  return makeBrainHTTPError(status, kProvider, body);
}

RelayProvider::RelayProvider(QString system, int maxTokens, std::optional<QString> recipient)
    : m_system(std::move(system)), m_maxTokens(maxTokens), m_recipient(std::move(recipient)) {}

QByteArray RelayProvider::requestBody(const QString& text, const QString& context) const {
  const QJsonObject body{
      {QStringLiteral("model"), QStringLiteral("brevio-cloud")},
      {QStringLiteral("max_tokens"), m_maxTokens},
      {QStringLiteral("stream"), true},
      {QStringLiteral("system"), systemTextWithContextRule(m_system)},
      {QStringLiteral("messages"),
       QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                              {QStringLiteral("content"), wrapMeetingContext(text, context)}}}}};
  return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

BrainStream RelayProvider::stream(const QString& text, const QString& context) const {
  auto [writer, reader] = BrainStreamWriter::make();
  runRelayExchange(requestBody(text, context), m_recipient, writer);
  return reader;
}

}  // namespace brevio
