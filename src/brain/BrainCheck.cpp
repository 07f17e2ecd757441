#include "brain/BrainCheck.h"

#include "brain/BrainFactory.h"
#include "brain/BrainHttp.h"
#include "brain/CustomEndpoint.h"
#include "brain/NetworkHosts.h"
#include "brain/OllamaService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace brevio {

namespace {

const QString kYourEndpoint = QStringLiteral("Your endpoint");

QByteArray checkMessagesBody(const QString& model, bool lowReasoning) {
  QJsonObject body{{QStringLiteral("model"), model},
                   {QStringLiteral("max_tokens"), 1},
                   {QStringLiteral("messages"),
                    QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                           {QStringLiteral("content"), QStringLiteral("hi")}}}}};
  if (lowReasoning) body.insert(QStringLiteral("reasoning_effort"), QStringLiteral("low"));
  return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

HttpRequest messagesCheck(BrainKind kind, const QString& path, const QString& key, const QString& model) {
  HttpRequest request;
  request.url = cloudEndpoint(kind, path);
  request.method = "POST";
  request.timeouts = brainCheckSession();
  if (kind == BrainKind::Glm)
    request.headers.emplace_back("Authorization", "Bearer " + key.toUtf8());
  else
    request.headers.emplace_back("x-api-key", key.toUtf8());
  request.headers.emplace_back("anthropic-version", "2023-06-01");
  request.headers.emplace_back("content-type", "application/json");
  request.body = checkMessagesBody(model, kind == BrainKind::Kimi);
  return request;
}

HttpRequest modelsListCheck(BrainKind kind, const QString& key) {
  HttpRequest request;
  request.url = cloudEndpoint(kind, QStringLiteral("/v1/models"));
  request.timeouts = brainCheckSession();
  request.headers.emplace_back("Authorization", "Bearer " + key.toUtf8());
  return request;
}

QString first400Bytes(const QByteArray& body) {
  QStringDecoder decoder(QStringDecoder::Utf8);  // invalid sequences become U+FFFD
  return decoder.decode(body.left(400));
}

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

bool isHostName(const QString& host) { return !host.contains(QLatin1Char(':')) && !parseIPv4(host); }

}  // namespace

BrainProbeState probeStateFor(BrainKind kind, const BrainCheckResult& result) {
  switch (result.kind) {
    case BrainCheckResult::Kind::Failed:
      return {BrainProbeState::Kind::Failed, result.message};
    case BrainCheckResult::Kind::Info:
      return {BrainProbeState::Kind::Info, result.message};
    case BrainCheckResult::Kind::Passed:
      break;
  }
  if (kind == BrainKind::Local) return {BrainProbeState::Kind::Ok, QStringLiteral("Model found, ready to use.")};
  if (kind == BrainKind::Custom)
    return {BrainProbeState::Kind::Ok, QStringLiteral("Reached the server. Ready to use.")};
  return {BrainProbeState::Kind::Ok, QStringLiteral("Key works.")};
}

std::optional<QString> keyRejectionMessage(int status, const QString& body, const QString& provider) {
  if ((status == 400 && body.toLower().contains(QLatin1String("incorrect api key"))) || status == 401 ||
      status == 403)
    return QStringLiteral("%1 didn't accept this key. Check it and save again.").arg(provider);
  if (status == 402) return makeBrainHTTPError(402, provider, body).description();
  return std::nullopt;
}

QCoro::Task<BrainCheckResult> sendKeyCheck(HttpRequest request, QString provider) {
  const bool carriesKey = std::any_of(request.headers.cbegin(), request.headers.cend(), [](const auto& header) {
    return header.first == "Authorization" || header.first == "x-api-key";
  });
  if (carriesKey && !mayCarryCredential(request.url)) co_return BrainCheckResult::failed(plainHttpKeyMessage(provider));

  const HttpResult result = co_await sendHttpRequest(request);
  if (result.failure) {
    if (result.failure->code == UrlErrorCode::badServerResponse)
      co_return BrainCheckResult::info(
          QStringLiteral("Couldn't check the key right now. It's saved and will be used next time."));
    co_return BrainCheckResult::info(mapBrainTransportError(*result.failure, provider).description() +
                                     QStringLiteral(" The key is saved."));
  }
  const int status = result.status;
  if ((status >= 200 && status <= 299) || status == 429) co_return BrainCheckResult::passed();
  if (const auto rejection = keyRejectionMessage(status, first400Bytes(result.body), provider))
    co_return BrainCheckResult::failed(*rejection);
  if (status >= 500 && status <= 599)
    co_return BrainCheckResult::info(QStringLiteral("Couldn't check the key, %1 is busy right now. It's saved.").arg(provider));
  // A redirect, a missing address or a malformed request says nothing about
  // the key; only an explicit acceptance may read "Key works.".
  co_return BrainCheckResult::info(
      QStringLiteral("Couldn't confirm the key: %1 gave an unexpected answer (status %2). It's saved.")
          .arg(provider)
          .arg(status));
}

QCoro::Task<BrainCheckResult> checkLocalModel(QString model) {
  const OllamaService::Detection detection = co_await OllamaService::detect(OllamaService::defaultEndpoint());
  if (!detection.isRunning)
    co_return BrainCheckResult::info(QStringLiteral("Ollama isn't running, so the model wasn't checked. It's saved."));
  if (OllamaService::hasModel(model, detection.models)) co_return BrainCheckResult::passed();
  co_return BrainCheckResult::failed(QStringLiteral("Ollama is running, but %1 isn't downloaded yet. Download it below.")
                                         .arg(quoted(model)));
}

QStringList servedModelIDs(const QByteArray& body) {
  QStringList identifiers;
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isObject()) return identifiers;
  const QJsonValue data = document.object().value(QLatin1String("data"));
  if (!data.isArray()) return identifiers;
  for (const QJsonValue& element : data.toArray()) {
    const QJsonValue identifier = element.toObject().value(QLatin1String("id"));
    if (identifier.isString()) identifiers.append(identifier.toString());
  }
  return identifiers;
}

std::optional<QString> endpointHost(const QString& baseURL) {
  const auto models = customModelsURL(baseURL);
  if (!models) return std::nullopt;
  QString host = models->host().toLower();
  if (host.endsWith(QLatin1Char('.'))) host.chop(1);
  if (host.isEmpty()) return std::nullopt;
  return host;
}

QString localNetworkHint(const BrainError& failure, const QString& baseURL) {
  const QString message = mapBrainTransportError(failure, kYourEndpoint).description();
  const QString saved = QStringLiteral("The settings are saved.");
  const auto host = endpointHost(baseURL);
  if (failure.isTransport && host && isLocalNetworkHost(*host)) {
    if (failure.code == UrlErrorCode::notConnectedToInternet)
      return QStringLiteral(
                 "Tavlin couldn't get onto your local network. Check that this computer is on the same network as "
                 "the server and that no firewall blocks it, then press Return in a field to check again. ") +
             saved;
    if (failure.code == UrlErrorCode::timedOut && isHostName(*host))
      return message + QStringLiteral(
                           " If the server runs on another computer, also check that its firewall lets Tavlin in. ") +
             saved;
  }
  return message + QLatin1Char(' ') + saved;
}

QCoro::Task<BrainCheckResult> checkCustomEndpoint(QString key) {
  const QString baseURL = storedCustomBrainBaseURL();
  const auto modelsURL = customModelsURL(baseURL);
  const auto chatURL = customChatCompletionsURL(baseURL);
  if (!modelsURL || !chatURL)
    co_return BrainCheckResult::failed(
        QStringLiteral("That base URL doesn't look like a server address. Something like http://localhost:1234/v1."));
  const QString model = storedCustomBrainModel();
  if (model.isEmpty()) co_return BrainCheckResult::failed(QStringLiteral("Add the model name the server should run."));
  if (!key.isEmpty() && !mayCarryCredential(*modelsURL))
    co_return BrainCheckResult::failed(plainHttpKeyMessage(kYourEndpoint));

  HttpRequest list;
  list.url = *modelsURL;
  list.timeouts = brainCheckSession();
  if (!key.isEmpty()) list.headers.emplace_back("Authorization", "Bearer " + key.toUtf8());
  const HttpResult listed = co_await sendHttpRequest(list);
  if (listed.failure && listed.failure->code != UrlErrorCode::badServerResponse)
    co_return BrainCheckResult::info(localNetworkHint(*listed.failure, baseURL));
  if (!listed.failure) {
    if (listed.status == 200) {
      const QStringList served = servedModelIDs(listed.body);
      if (served.isEmpty() || served.contains(model, Qt::CaseInsensitive)) co_return BrainCheckResult::passed();
      co_return BrainCheckResult::failed(QStringLiteral("The server answered but doesn't serve %1. It offers: %2.")
                                             .arg(quoted(model), served.mid(0, 3).join(QStringLiteral(", "))));
    }
    if (listed.status == 401 || listed.status == 403)
      co_return BrainCheckResult::failed(
          keyRejectionMessage(listed.status, first400Bytes(listed.body), kYourEndpoint).value_or(QString()));
  }

  HttpRequest chat;
  chat.url = *chatURL;
  chat.method = "POST";
  chat.timeouts = brainCheckSession();
  if (!key.isEmpty()) chat.headers.emplace_back("Authorization", "Bearer " + key.toUtf8());
  chat.headers.emplace_back("content-type", "application/json");
  chat.body = checkMessagesBody(model, false);
  co_return co_await sendKeyCheck(chat, kYourEndpoint);
}

QCoro::Task<BrainCheckResult> checkBrainKey(BrainKind kind, QString key) {
  switch (kind) {
    case BrainKind::BrevioCloud:
      co_return BrainCheckResult::passed();
    case BrainKind::Kimi:
      co_return co_await sendKeyCheck(messagesCheck(kind, QStringLiteral("/coding/v1/messages"), key, QStringLiteral("k3")),
                                      QStringLiteral("Kimi"));
    case BrainKind::Glm:
      co_return co_await sendKeyCheck(
          messagesCheck(kind, QStringLiteral("/api/anthropic/v1/messages"), key, QStringLiteral("glm-5.2")),
          QStringLiteral("GLM"));
    case BrainKind::Anthropic:
      co_return co_await sendKeyCheck(
          messagesCheck(kind, QStringLiteral("/v1/messages"), key, QStringLiteral("claude-haiku-5-5")),
          QStringLiteral("Anthropic"));
    case BrainKind::OpenAI:
      co_return co_await sendKeyCheck(modelsListCheck(kind, key), QStringLiteral("OpenAI"));
    case BrainKind::Xai:
      co_return co_await sendKeyCheck(modelsListCheck(kind, key), QStringLiteral("xAI"));
    case BrainKind::Local:
      co_return co_await checkLocalModel(key);
    case BrainKind::Custom:
      co_return co_await checkCustomEndpoint(key);
  }
  co_return BrainCheckResult::passed();
}

}  // namespace brevio
