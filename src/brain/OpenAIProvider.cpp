#include "brain/OpenAIProvider.h"

#include "brain/BrainHttp.h"
#include "brain/MessageEvents.h"
#include "brain/NetworkHosts.h"
#include "brain/StreamedExchange.h"
#include "platform/core/ControlCharacters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace brevio {

namespace {

// What one "data:" payload means for the reply.
struct ChatEvent {
  std::optional<QString> text;
  std::optional<BrainError> failure;
  bool completes = false;
};

ChatEvent interpretChatPayload(const QString& payload, const QString& provider) {
  ChatEvent event;
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) return event;
  const QJsonObject object = document.object();
  const QJsonValue error = object.value(QLatin1String("error"));
  if (!error.isUndefined() && !error.isNull()) {
    QString message = QStringLiteral("%1 couldn't finish. Try again.").arg(provider);
    if (error.isObject() && error.toObject().value(QLatin1String("message")).isString())
      message = error.toObject().value(QLatin1String("message")).toString();
    else if (error.isString())
      message = error.toString();
    event.failure = makeStreamEventError(provider, message);
    return event;
  }
  const QJsonValue choices = object.value(QLatin1String("choices"));
  if (!choices.isArray() || choices.toArray().isEmpty() || !choices.toArray().first().isObject()) return event;
  const QJsonObject choice = choices.toArray().first().toObject();
  const QJsonValue delta = choice.value(QLatin1String("delta"));
  if (delta.isObject()) {
    const QJsonValue content = delta.toObject().value(QLatin1String("content"));
    if (content.isString() && !content.toString().isEmpty()) event.text = content.toString();
  }
  const QJsonValue finishReason = choice.value(QLatin1String("finish_reason"));
  if (finishReason.isString()) {
    if (finishReason.toString() == QLatin1String("content_filter")) {
      event.failure = makeStreamEventError(
          provider,
          QStringLiteral("%1 declined to summarize this. Try again, or pick another model in Settings.").arg(provider));
    } else {
      event.completes = true;
    }
  }
  return event;
}

}  // namespace

OpenAIProvider::OpenAIProvider(QString apiKey, QUrl endpoint, QString model, QString providerName, QString system)
    : m_apiKey(std::move(apiKey)),
      m_endpoint(std::move(endpoint)),
      m_model(std::move(model)),
      m_providerName(std::move(providerName)),
      m_system(std::move(system)) {}

QByteArray OpenAIProvider::requestBody(const QString& text, const QString& context) const {
  const QJsonArray messages{
      QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                  {QStringLiteral("content"), systemTextWithContextRule(m_system)}},
      QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                  {QStringLiteral("content"), wrapMeetingContext(text, context)}}};
  const QJsonObject body{
      {QStringLiteral("model"), m_model}, {QStringLiteral("stream"), true}, {QStringLiteral("messages"), messages}};
  return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

BrainStream OpenAIProvider::stream(const QString& text, const QString& context) const {
  auto [writer, reader] = BrainStreamWriter::make();
  if (!m_apiKey.isEmpty() && !mayCarryCredential(m_endpoint)) {
    writer.fail(makePlainHttpKeyError(m_providerName));
    return reader;
  }
  HttpRequest request;
  request.url = m_endpoint;
  request.method = "POST";
  request.timeouts = brainSession();
  if (!m_apiKey.isEmpty()) request.headers.emplace_back("Authorization", "Bearer " + m_apiKey.toUtf8());
  request.headers.emplace_back("content-type", "application/json");
  request.headers.emplace_back("accept", "text/event-stream");
  request.body = requestBody(text, context);
  runStreamedExchange(std::move(request), m_providerName, writer, &readChatCompletionEvents);
  return reader;
}

QCoro::Task<std::optional<BrainError>> readChatCompletionEvents(HttpExchange& exchange, QString provider,
                                                                std::function<void(const QString&)> onText) {
  bool done = false;
  while (true) {
    const std::optional<QByteArray> line = co_await exchange.nextLine();
    if (!line) break;
    const QString text = QString::fromUtf8(*line);
    if (!text.startsWith(QLatin1String("data:"))) continue;
    const QString payload = trimmedSpacesAndTabs(text.mid(5));
    if (payload == QLatin1String("[DONE]")) {
      done = true;
      continue;
    }
    if (payload.isEmpty()) continue;
    const ChatEvent event = interpretChatPayload(payload, provider);
    if (event.text) onText(*event.text);
    if (event.failure) {
      exchange.close();
      co_return event.failure;
    }
    if (event.completes) done = true;
  }
  if (exchange.failure()) co_return mapBrainTransportError(*exchange.failure(), provider);
  if (done) co_return std::nullopt;
  co_return makeStreamBrokenError(provider);
}

}  // namespace brevio
