#include "brain/MessagesProvider.h"

#include "brain/BrainHttp.h"
#include "brain/StreamedExchange.h"
#include "brain/MessageEvents.h"
#include "brain/NetworkHosts.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace brevio {

MessagesProvider::MessagesProvider(MessagesStyle style, QString apiKey, QUrl endpoint, QString model, QString system)
    : m_style(std::move(style)),
      m_apiKey(std::move(apiKey)),
      m_endpoint(std::move(endpoint)),
      m_model(std::move(model)),
      m_system(std::move(system)) {}

QByteArray MessagesProvider::requestBody(const QString& text, const QString& context) const {
  QJsonObject body = m_style.extraFields;
  body.insert(QStringLiteral("model"), m_model);
  body.insert(QStringLiteral("max_tokens"), m_style.maxTokens);
  body.insert(QStringLiteral("stream"), true);
  body.insert(QStringLiteral("system"), systemTextWithContextRule(m_system));
  body.insert(QStringLiteral("messages"),
              QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                     {QStringLiteral("content"), wrapMeetingContext(text, context)}}});
  return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

BrainStream MessagesProvider::stream(const QString& text, const QString& context) const {
  auto [writer, reader] = BrainStreamWriter::make();
  if (!mayCarryCredential(m_endpoint)) {
    writer.fail(makePlainHttpKeyError(m_style.displayName));
    return reader;
  }
  HttpRequest request;
  request.url = m_endpoint;
  request.method = "POST";
  request.timeouts = brainSession();
  if (m_style.bearerKey)
    request.headers.emplace_back("Authorization", "Bearer " + m_apiKey.toUtf8());
  else
    request.headers.emplace_back("x-api-key", m_apiKey.toUtf8());
  request.headers.emplace_back("anthropic-version", "2023-06-01");
  request.headers.emplace_back("content-type", "application/json");
  request.headers.emplace_back("accept", "text/event-stream");
  request.body = requestBody(text, context);
  runStreamedExchange(std::move(request), m_style.displayName, writer, &readMessageEvents);
  return reader;
}

AnthropicProvider::AnthropicProvider(QString apiKey, QUrl endpoint, QString model, QString system)
    : MessagesProvider(MessagesStyle{QStringLiteral("Anthropic"), false, 4096,
                                     QJsonObject{{QStringLiteral("output_config"),
                                                  QJsonObject{{QStringLiteral("effort"), QStringLiteral("low")}}},
                                                 {QStringLiteral("thinking"),
                                                  QJsonObject{{QStringLiteral("type"), QStringLiteral("disabled")}}}}},
                       std::move(apiKey), std::move(endpoint), std::move(model), std::move(system)) {}

GLMProvider::GLMProvider(QString apiKey, QUrl endpoint, QString model, QString system)
    : MessagesProvider(MessagesStyle{QStringLiteral("GLM"), true, 4096, {}}, std::move(apiKey), std::move(endpoint),
                       std::move(model), std::move(system)) {}

KimiProvider::KimiProvider(QString apiKey, QUrl endpoint, QString model, QString system)
    : MessagesProvider(MessagesStyle{QStringLiteral("Kimi"), false, 8192,
                                     QJsonObject{{QStringLiteral("reasoning_effort"), QStringLiteral("low")}}},
                       std::move(apiKey), std::move(endpoint), std::move(model), std::move(system)) {}

QCoro::Task<std::optional<BrainError>> readMessageEvents(HttpExchange& exchange, QString provider,
                                                         std::function<void(const QString&)> onText) {
  EventAssembler assembler;
  bool done = false;
  // Applies one event; a failure ends the reading.
  const auto handle = [&](const QString& payload) -> std::optional<BrainError> {
    if (const auto failure = eventFailure(payload)) return makeStreamEventError(provider, *failure);
    if (isMessageStop(payload)) {
      done = true;
    } else if (const auto chunk = textDelta(payload)) {
      onText(*chunk);
    }
    return std::nullopt;
  };
  while (true) {
    const std::optional<QByteArray> line = co_await exchange.nextLine();
    if (!line) break;
    if (const auto payload = assembler.feed(QString::fromUtf8(*line))) {
      if (auto failure = handle(*payload)) {
        exchange.close();
        co_return failure;
      }
    }
  }
  if (exchange.failure()) co_return mapBrainTransportError(*exchange.failure(), provider);
  if (const auto payload = assembler.finish()) {
    if (const auto failure = eventFailure(*payload)) co_return makeStreamEventError(provider, *failure);
    if (isMessageStop(*payload)) co_return std::nullopt;
    if (const auto chunk = textDelta(*payload)) onText(*chunk);
  }
  if (done) co_return std::nullopt;
  co_return makeStreamBrokenError(provider);
}

}  // namespace brevio
