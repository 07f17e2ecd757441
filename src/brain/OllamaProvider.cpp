#include "brain/OllamaProvider.h"

#include "brain/BrainHttp.h"
#include "brain/MessageEvents.h"
#include "platform/core/ControlCharacters.h"
#include "platform/core/Log.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace brevio {

BREVIO_LOG_CATEGORY(lcOllama, "Brain")

namespace {

const QString kOllama = QStringLiteral("Ollama");

std::optional<QJsonObject> lineObject(const QString& line) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return document.object();
}

BrainError notRunningError() {
  BrainError error;
  error.domain = kOllama;
  error.code = -1;
  error.message = QStringLiteral("Ollama isn't running. Start it, or pick another model in Settings.");
  error.retryable = true;
  return error;
}

// A refused connection means nothing listens: the user has to start Ollama.
BrainError ollamaFailure(const BrainError& failure, const QUrl& endpoint) {
  if (failure.isTransport && failure.domain == QLatin1String(kTransportErrorDomain) &&
      failure.code == UrlErrorCode::cannotConnectToHost) {
    qCCritical(lcOllama).noquote() << "Ollama unreachable at" << endpoint.toString()
                                   << "(start it with `ollama serve`)";
    return notRunningError();
  }
  return mapBrainTransportError(failure, kOllama);
}

QCoro::Task<std::optional<BrainError>> readChatLines(HttpExchange& exchange, BrainStreamWriter& writer) {
  bool done = false;
  while (true) {
    const std::optional<QByteArray> raw = co_await exchange.nextLine();
    if (!raw) break;
    const QString line = trimmedSpacesAndTabs(QString::fromUtf8(*raw));
    if (line.isEmpty()) continue;
    if (const auto error = ollamaErrorText(line)) {
      exchange.close();
      co_return makeStreamEventError(kOllama, *error);
    }
    if (const auto chunk = ollamaChunkText(line)) writer.yield(*chunk);
    if (ollamaIsDone(line)) done = true;
  }
  if (exchange.failure()) co_return exchange.failure();
  if (!done) co_return makeStreamBrokenError(kOllama);
  co_return std::nullopt;
}

QCoro::Task<void> runOllamaExchange(HttpRequest request, BrainStreamWriter writer) {
  const QUrl endpoint = request.url;
  HttpExchange exchange(request, writer.cancellation());
  const StreamHead head = co_await readStreamHead(exchange);
  if (head.transportFailure) {
    writer.fail(ollamaFailure(*head.transportFailure, endpoint));
    co_return;
  }
  if (head.errorStatus) {
    writer.fail(makeBrainHTTPError(*head.errorStatus, kOllama, head.errorBody));
    co_return;
  }
  const std::optional<BrainError> failure = co_await readChatLines(exchange, writer);
  if (failure)
    writer.fail(ollamaFailure(*failure, endpoint));
  else
    writer.finish();
}

}  // namespace

int ollamaContextSize(qsizetype promptBytes) {
  if (promptBytes < 12291) return 8192;
  const qint64 tokens = promptBytes / 3;
  const qint64 size = ((tokens + 8191) / 4096) * 4096;
  return static_cast<int>(std::min<qint64>(size, 131072));
}

std::optional<QString> ollamaErrorText(const QString& line) {
  const auto object = lineObject(line);
  if (!object || !object->value(QLatin1String("error")).isString()) return std::nullopt;
  return object->value(QLatin1String("error")).toString();
}

std::optional<QString> ollamaChunkText(const QString& line) {
  const auto object = lineObject(line);
  if (!object) return std::nullopt;
  const QJsonValue message = object->value(QLatin1String("message"));
  if (!message.isObject() || !message.toObject().value(QLatin1String("content")).isString()) return std::nullopt;
  return message.toObject().value(QLatin1String("content")).toString();
}

bool ollamaIsDone(const QString& line) {
  const auto object = lineObject(line);
  return object && object->value(QLatin1String("done")) == QJsonValue(true);
}

OllamaProvider::OllamaProvider(QString model, QUrl endpoint, QString system)
    : m_model(std::move(model)), m_endpoint(std::move(endpoint)), m_system(std::move(system)) {}

QJsonObject OllamaProvider::chatBody(const QString& systemText, const QString& userText) const {
  const qsizetype promptBytes = systemText.toUtf8().size() + userText.toUtf8().size();
  return QJsonObject{
      {QStringLiteral("model"), m_model},
      {QStringLiteral("stream"), true},
      {QStringLiteral("messages"),
       QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                              {QStringLiteral("content"), systemText}},
                  QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), userText}}}},
      {QStringLiteral("options"), QJsonObject{{QStringLiteral("num_ctx"), ollamaContextSize(promptBytes)}}}};
}

BrainStream OllamaProvider::stream(const QString& text, const QString& context) const {
  auto [writer, reader] = BrainStreamWriter::make();
  HttpRequest request;
  request.url = m_endpoint;
  request.method = "POST";
  request.timeouts = localBrainSession();
  request.headers.emplace_back("content-type", "application/json");
  request.body = QJsonDocument(chatBody(systemTextWithContextRule(m_system), wrapMeetingContext(text, context)))
                     .toJson(QJsonDocument::Compact);
  runOllamaExchange(std::move(request), writer);
  return reader;
}

}  // namespace brevio
