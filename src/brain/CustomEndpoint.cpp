#include "brain/CustomEndpoint.h"

#include "brain/NetworkHosts.h"
#include "platform/core/ControlCharacters.h"
#include "platform/core/UserDefaults.h"

namespace brevio {

namespace {

// Picks the scheme for an address typed without one. Model servers on this
// machine or the local network usually speak plain http; anything farther
// away gets https so a key never crosses the internet in the clear.
QString schemeForBareAddress(const QString& text) {
  const QUrl probe(QStringLiteral("http://") + text, QUrl::StrictMode);
  const QString host = probe.host();
  if (!host.isEmpty() && (isLoopbackHost(host) || isLocalNetworkHost(host))) return QStringLiteral("http://");
  return QStringLiteral("https://");
}

std::optional<QUrl> appendingPath(const std::optional<QUrl>& base, const QString& component) {
  if (!base) return std::nullopt;
  QUrl url = *base;
  QString path = url.path();
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  url.setPath(path + component);
  return url;
}

}  // namespace

void setCustomBrainBaseURL(const QString& text) {
  UserDefaults::standard().set(QString::fromLatin1(kCustomBrainBaseURLKey), trimmedSpacesAndTabs(text));
}

void setCustomBrainModel(const QString& text) {
  UserDefaults::standard().set(QString::fromLatin1(kCustomBrainModelKey), trimmedSpacesAndTabs(text));
}

QString storedCustomBrainBaseURL() {
  return UserDefaults::standard().string(QString::fromLatin1(kCustomBrainBaseURLKey)).value_or(QString());
}

QString storedCustomBrainModel() {
  return trimmedSpacesAndTabs(
      UserDefaults::standard().string(QString::fromLatin1(kCustomBrainModelKey)).value_or(QString()));
}

std::optional<QUrl> normalizedCustomBaseURL(const QString& typed) {
  QString text = typed.trimmed();
  if (text.isEmpty()) return std::nullopt;
  if (!text.contains(QLatin1String("://"))) text.prepend(schemeForBareAddress(text));
  while (text.endsWith(QLatin1Char('/'))) text.chop(1);
  const QString lower = text.toLower();
  for (const QLatin1String suffix : {QLatin1String("/chat/completions"), QLatin1String("/completions")}) {
    if (lower.endsWith(suffix)) {
      text.chop(suffix.size());
      break;
    }
  }
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  if (url.host(QUrl::FullyEncoded).isEmpty()) return std::nullopt;
  if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) return std::nullopt;
  return url;
}

std::optional<QUrl> customChatCompletionsURL(const QString& text) {
  return appendingPath(normalizedCustomBaseURL(text), QStringLiteral("chat/completions"));
}

std::optional<QUrl> customModelsURL(const QString& text) {
  return appendingPath(normalizedCustomBaseURL(text), QStringLiteral("models"));
}

bool isCustomEndpointConfigured() {
  return customChatCompletionsURL(storedCustomBrainBaseURL()).has_value() && !storedCustomBrainModel().isEmpty();
}

}  // namespace brevio
