#include "brain/BrainError.h"

#include "platform/core/ControlCharacters.h"
#include "platform/core/Log.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace brevio {

BREVIO_LOG_CATEGORY(lcBrainError, "Brain")

namespace {

QString transportDescription(int code) {
  switch (code) {
    case UrlErrorCode::cancelled:
      return QStringLiteral("The request was cancelled.");
    case UrlErrorCode::timedOut:
      return QStringLiteral("The request timed out.");
    case UrlErrorCode::cannotFindHost:
    case UrlErrorCode::dnsLookupFailed:
      return QStringLiteral("The server couldn't be found.");
    case UrlErrorCode::cannotConnectToHost:
      return QStringLiteral("Couldn't connect to the server.");
    case UrlErrorCode::networkConnectionLost:
      return QStringLiteral("The network connection was lost.");
    case UrlErrorCode::notConnectedToInternet:
      return QStringLiteral("You appear to be offline.");
    case UrlErrorCode::badServerResponse:
      return QStringLiteral("The server sent an answer that couldn't be read.");
    case UrlErrorCode::secureConnectionFailed:
      return QStringLiteral("A secure connection to the server couldn't be made.");
    default:
      return QStringLiteral("The network request failed.");
  }
}

int characterCount(const QString& text) { return static_cast<int>(text.toUcs4().size()); }

QString trimmedBlanksAndLineBreaks(const QString& text) { return text.trimmed(); }

}  // namespace

BrainError makeTransportError(int urlErrorCode) {
  BrainError error;
  error.domain = QString::fromLatin1(kTransportErrorDomain);
  error.code = urlErrorCode;
  error.message = transportDescription(urlErrorCode);
  error.isTransport = true;
  return error;
}

const QSet<int>& transientNetworkErrorCodes() {
  static const QSet<int> codes{UrlErrorCode::notConnectedToInternet, UrlErrorCode::timedOut,
                               UrlErrorCode::cannotConnectToHost,    UrlErrorCode::cannotFindHost,
                               UrlErrorCode::dnsLookupFailed,        UrlErrorCode::networkConnectionLost,
                               UrlErrorCode::internationalRoamingOff, UrlErrorCode::callIsActive,
                               UrlErrorCode::dataNotAllowed,         UrlErrorCode::secureConnectionFailed};
  return codes;
}

bool isCreditExhaustedText(const QString& text) {
  const QString lower = text.toLower();
  if (!lower.contains(QLatin1String("insufficient"))) return false;
  return lower.contains(QLatin1String("credit")) || lower.contains(QLatin1String("balance")) ||
         lower.contains(QLatin1String("fund"));
}

std::optional<QString> providerErrorMessage(const QString& body) {
  const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
  if (!document.isObject()) return std::nullopt;
  const QJsonValue error = document.object().value(QLatin1String("error"));
  QString message;
  if (error.isObject() && error.toObject().value(QLatin1String("message")).isString()) {
    message = error.toObject().value(QLatin1String("message")).toString();
  } else if (error.isString()) {
    message = error.toString();
  } else {
    return std::nullopt;
  }
  message = trimmedBlanksAndLineBreaks(message);
  if (message.isEmpty() || characterCount(message) > 119 || containsControlCharacter(message)) return std::nullopt;
  return message;
}

QString brainHTTPErrorMessage(int status, const QString& provider, const QString& body) {
  if (status == 402 || isCreditExhaustedText(body))
    return QStringLiteral("Your %1 account is out of credits. Add more, then try again.").arg(provider);
  if (status == 401 || status == 403)
    return QStringLiteral("%1 didn't accept your API key. Check it in Settings.").arg(provider);
  if (status == 408) return QStringLiteral("Couldn't reach %1. Check your connection and try again.").arg(provider);
  if (status == 429 || (status >= 500 && status <= 599))
    return QStringLiteral("%1 is busy right now. Try again in a moment.").arg(provider);
  if (const auto own = providerErrorMessage(body)) return QStringLiteral("%1 couldn't answer: %2").arg(provider, *own);
  return QStringLiteral("%1 couldn't finish. Try again.").arg(provider);
}

BrainError makeBrainHTTPError(int status, const QString& provider, const QString& body) {
  if (status == 400 && body.toLower().contains(QLatin1String("incorrect api key"))) status = 401;
  BrainError error;
  error.domain = provider;
  error.code = status;
  error.message = brainHTTPErrorMessage(status, provider, body);
  const bool creditExhausted = status == 402 || isCreditExhaustedText(body);
  error.retryable = !creditExhausted && (status == 408 || status == 429 || (status >= 500 && status <= 599));
  error.opensSettings = status == 401 || status == 403;
  return error;
}

BrainError makeBrainNetworkError(const QString& provider, int urlErrorCode, const QString& message) {
  BrainError error;
  error.domain = provider;
  error.code = urlErrorCode;
  error.message = message;
  error.retryable = true;
  error.isTransport = true;
  return error;
}

BrainError mapBrainTransportError(const BrainError& error, const QString& provider) {
  if (!error.isTransport || error.domain != QLatin1String(kTransportErrorDomain)) return error;
  const QString unreachable = QStringLiteral("Couldn't reach %1. Check your connection and try again.").arg(provider);
  switch (error.code) {
    case UrlErrorCode::notConnectedToInternet:
    case UrlErrorCode::cannotConnectToHost:
    case UrlErrorCode::cannotFindHost:
    case UrlErrorCode::dnsLookupFailed:
    case UrlErrorCode::networkConnectionLost:
      return makeBrainNetworkError(provider, error.code, unreachable);
    case UrlErrorCode::timedOut:
      return makeBrainNetworkError(provider, error.code,
                                   QStringLiteral("%1 is busy right now. Try again in a moment.").arg(provider));
    default:
      return error;
  }
}

BrainError makeStreamEventError(const QString& provider, const QString& message) {
  BrainError error;
  error.domain = provider;
  error.code = -2;
  error.message = message;
  return error;
}

BrainError makeStreamBrokenError(const QString& provider) {
  BrainError error;
  error.domain = provider;
  error.code = -2;
  error.message = QStringLiteral("%1 couldn't finish. Try again.").arg(provider);
  error.errorClass = QStringLiteral("stream_broken");
  return error;
}

bool isRetryableBrainError(const BrainError& error) {
  if (error.retryable) return *error.retryable;
  return error.isTransport && transientNetworkErrorCodes().contains(error.code);
}

QString brainErrorClass(const BrainError& error) {
  if (error.errorClass) return *error.errorClass;
  const int code = error.code;
  if (code == 401 || code == 403 || code == 413 || code == 429) return QString::number(code);
  if (code == 408 || code == UrlErrorCode::timedOut) return QStringLiteral("timeout");
  if (code >= 500 && code <= 599) return QStringLiteral("5xx");
  if (code >= 400 && code <= 499) return QStringLiteral("4xx");
  if (code == UrlErrorCode::networkConnectionLost) return QStringLiteral("stream_broken");
  if (code == UrlErrorCode::notConnectedToInternet || code == UrlErrorCode::cannotConnectToHost ||
      code == UrlErrorCode::cannotFindHost || code == UrlErrorCode::dnsLookupFailed)
    return QStringLiteral("offline");
  return QStringLiteral("other");
}

bool brainErrorOpensSettings(const BrainError& error) { return error.opensSettings.value_or(false); }

QString brainFailureMessage(const BrainError& error) {
  const QString trimmed = trimmedBlanksAndLineBreaks(error.description());
  qCCritical(lcBrainError).noquote() << "summary failed:" << error.domain << error.code << trimmed;
  const QString lower = trimmed.toLower();
  const bool technical = lower.contains(QLatin1String("localhost")) || lower.contains(QLatin1String("127.0.0.1")) ||
                         lower.contains(QLatin1String("://")) || lower.contains(QLatin1Char('`')) ||
                         lower.contains(QLatin1String("11434"));
  if (!trimmed.isEmpty() && characterCount(trimmed) <= 100 && !technical) return trimmed;
  return QStringLiteral("The model couldn't finish. Try again.");
}

}  // namespace brevio
