#include "brain/OllamaService.h"

#include "brain/BrainHttp.h"
#include "brain/MessageEvents.h"
#include "platform/core/ControlCharacters.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace brevio {

BREVIO_LOG_CATEGORY(lcOllamaService, "Brain")

namespace OllamaService {

namespace {

using namespace std::chrono_literals;

HttpTimeouts detectionSession() { return {3s, 5s}; }
HttpTimeouts pullSession() { return {90s, 3600s}; }

QUrl appendingPath(QUrl base, const QString& component) {
  QString path = base.path();
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  base.setPath(path + component);
  return base;
}

QString withTag(QString name) {
  name = name.toLower();
  const qsizetype lastSlash = name.lastIndexOf(QLatin1Char('/'));
  if (!name.mid(lastSlash + 1).contains(QLatin1Char(':'))) name += QStringLiteral(":latest");
  return name;
}

// Sizes as a file browser shows them: decimal units, fewer decimals for
// smaller units, trailing zeros dropped.
QString formattedByteCount(qint64 bytes) {
  if (bytes < 1000) return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
  static const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes) / 1000.0;
  int unit = 0;
  while (value >= 1000.0 && unit < 4) {
    value /= 1000.0;
    ++unit;
  }
  const int decimals = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
  QString number = QString::number(value, 'f', decimals);
  if (number.contains(QLatin1Char('.'))) {
    while (number.endsWith(QLatin1Char('0'))) number.chop(1);
    if (number.endsWith(QLatin1Char('.'))) number.chop(1);
  }
  return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

std::optional<qint64> integerField(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isDouble()) return std::nullopt;
  return static_cast<qint64>(value.toDouble());
}

QCoro::Task<void> runPull(HttpRequest request, AsyncStream<PullStream::Event> events, CancellationToken token) {
  const QUrl base = request.url.adjusted(QUrl::RemovePath);
  HttpExchange exchange(request, token);
  const auto failTransport = [&events, &base](const BrainError& failure) {
    if (failure.isTransport && failure.code == UrlErrorCode::cannotConnectToHost) {
      qCCritical(lcOllamaService).noquote()
          << "Ollama pull: nothing listens at" << base.toString() << "(start it with `ollama serve`)";
      events.yield({std::nullopt, PullFailure{QStringLiteral("Ollama isn't running. Start it, then try again.")},
                    std::nullopt});
    } else {
      events.yield({std::nullopt, std::nullopt, failure});
    }
    events.finish();
  };
  const StreamHead head = co_await readStreamHead(exchange);
  if (head.transportFailure) {
    failTransport(*head.transportFailure);
    co_return;
  }
  if (head.errorStatus) {
    events.yield({std::nullopt, std::nullopt, makeBrainHTTPError(*head.errorStatus, QStringLiteral("Ollama"), head.errorBody)});
    events.finish();
    co_return;
  }
  while (true) {
    const std::optional<QByteArray> line = co_await exchange.nextLine();
    if (!line) break;
    const auto parsed = parsePullLine(QString::fromUtf8(*line));
    if (const auto* progress = std::get_if<PullProgress>(&parsed)) events.yield({*progress, std::nullopt, std::nullopt});
    if (const auto* failure = std::get_if<PullFailure>(&parsed)) {
      exchange.close();
      events.yield({std::nullopt, *failure, std::nullopt});
      events.finish();
      co_return;
    }
  }
  if (exchange.failure()) {
    failTransport(*exchange.failure());
    co_return;
  }
  events.finish();
}

}  // namespace

QUrl defaultEndpoint() {
  const auto stored = UserDefaults::standard().string(QString::fromLatin1(kOllamaBaseURLKey));
  if (stored && !stored->trimmed().isEmpty()) return QUrl(stored->trimmed());
  return QUrl(QStringLiteral("http://127.0.0.1:11434"));
}

QUrl downloadPage() { return QUrl(QStringLiteral("https://ollama.com/download/linux")); }

QString PullProgress::label() const {
  QString text = status;
  if (!text.isEmpty()) text[0] = text[0].toUpper();
  if (completed && total && *total > 0)
    text += QStringLiteral(" \u00B7 %1 of %2").arg(formattedByteCount(*completed), formattedByteCount(*total));
  return text;
}

std::optional<QStringList> modelNames(const QByteArray& tagsBody) {
  const QJsonDocument document = QJsonDocument::fromJson(tagsBody);
  if (!document.isObject()) return std::nullopt;
  const QJsonValue models = document.object().value(QLatin1String("models"));
  if (!models.isArray()) return std::nullopt;
  QStringList names;
  for (const QJsonValue& model : models.toArray()) {
    if (!model.isObject()) return std::nullopt;
    const QJsonValue name = model.toObject().value(QLatin1String("name"));
    if (name.isString()) names.append(name.toString());
  }
  return names;
}

QCoro::Task<Detection> detect(QUrl base) {
  HttpRequest request;
  request.url = appendingPath(base, QStringLiteral("api/tags"));
  request.timeouts = detectionSession();
  const HttpResult result = co_await sendHttpRequest(request);
  if (result.failure || result.status != 200) co_return Detection::notRunning();
  const std::optional<QStringList> names = modelNames(result.body);
  if (!names) co_return Detection::notRunning();
  co_return Detection{true, *names};
}

bool hasModel(const QString& wanted, const QStringList& installed) {
  const QString name = trimmedSpacesAndTabs(wanted);
  if (name.isEmpty()) return false;
  const QString tagged = withTag(name);
  for (const QString& candidate : installed)
    if (withTag(candidate) == tagged) return true;
  return false;
}

std::variant<std::monostate, PullProgress, PullFailure> parsePullLine(const QString& rawLine) {
  const QString line = trimmedSpacesAndTabs(rawLine);
  if (line.isEmpty()) return std::monostate{};
  const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
  if (!document.isObject()) return std::monostate{};
  const QJsonObject object = document.object();
  if (object.value(QLatin1String("error")).isString())
    return PullFailure{object.value(QLatin1String("error")).toString()};
  if (!object.value(QLatin1String("status")).isString()) return std::monostate{};
  return PullProgress{object.value(QLatin1String("status")).toString(), integerField(object, "completed"),
                      integerField(object, "total")};
}

QCoro::Task<std::optional<PullProgress>> PullStream::next() {
  const std::shared_ptr<Shared> shared = m_shared;
  while (!shared->ended) {
    std::optional<Event> event = co_await shared->events.next();
    if (!event) {
      shared->ended = true;
      break;
    }
    if (event->progress) co_return *event->progress;
    if (event->pullFailure) shared->failure = *event->pullFailure;
    if (event->error) shared->failure = *event->error;
    shared->ended = true;
  }
  co_return std::nullopt;
}

PullStream pull(const QString& model, QUrl base) {
  auto shared = std::make_shared<PullStream::Shared>();
  HttpRequest request;
  request.url = appendingPath(base, QStringLiteral("api/pull"));
  request.method = "POST";
  request.timeouts = pullSession();
  request.headers.emplace_back("content-type", "application/json");
  request.body = QJsonDocument(QJsonObject{{QStringLiteral("model"), trimmedSpacesAndTabs(model)},
                                           {QStringLiteral("stream"), true}})
                     .toJson(QJsonDocument::Compact);
  runPull(std::move(request), shared->events, shared->cancellation.token());
  return PullStream(std::move(shared));
}

}  // namespace OllamaService

}  // namespace brevio
