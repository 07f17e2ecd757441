#include "brain/RelayCredential.h"

#include "brain/BrainHttp.h"
#include "brain/KeyStore.h"
#include "brain/KeychainStore.h"
#include "brain/NetworkHosts.h"
#include "platform/core/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QUuid>

#include <coroutine>
#include <memory>
#include <vector>

namespace brevio {

namespace RelayCredential {

namespace {

const QString kAccount = QStringLiteral("relay-token");

QMutex g_cacheMutex;
QString g_tokenCache;

void setCache(const QString& token) {
  QMutexLocker lock(&g_cacheMutex);
  g_tokenCache = token;
}

QString cachedToken() {
  QMutexLocker lock(&g_cacheMutex);
  return g_tokenCache;
}

BrainError relayError(int code, const QString& message) {
  BrainError error;
  error.domain = QString::fromLatin1(kErrorDomain);
  error.code = code;
  error.message = message;
  return error;
}

QString unreachableMessage() {
  return QStringLiteral("Couldn't reach %1. Check your connection and try again.").arg(QLatin1String(kServiceName));
}

// The one registration that is running; later callers wait for its result.
struct Registration {
  std::optional<TokenResult> result;
  std::vector<std::coroutine_handle<>> waiters;
};
std::shared_ptr<Registration> g_inFlight;

struct RegistrationAwaiter {
  std::shared_ptr<Registration> registration;
  bool await_ready() const noexcept { return registration->result.has_value(); }
  void await_suspend(std::coroutine_handle<> handle) { registration->waiters.push_back(handle); }
  TokenResult await_resume() const { return *registration->result; }
};

}  // namespace

std::optional<QUrl> relayBaseURL() {
  const auto stored = UserDefaults::standard().string(QString::fromLatin1(kRelayBaseURLKey));
  if (!stored || stored->trimmed().isEmpty()) return std::nullopt;
  const QUrl url(stored->trimmed());
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  return url;
}

bool isRelayConfigured() { return relayBaseURL().has_value(); }

BrainError relayNotSetUpError() {
  BrainError error = relayError(-5, QStringLiteral("No relay address is set. Pick a model in Settings."));
  error.errorClass = QStringLiteral("no_key");
  return error;
}

BrainError relayKeychainError() {
  BrainError error = relayError(-4, QStringLiteral("Couldn't use your keychain. Unlock it and try again."));
  error.errorClass = QStringLiteral("keychain");
  return error;
}

std::optional<QString> jsonStringField(const QByteArray& body, const QString& key) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isObject()) return std::nullopt;
  const QJsonValue value = document.object().value(key);
  if (!value.isString() || value.toString().isEmpty()) return std::nullopt;
  return value.toString();
}

std::optional<QString> storedToken() {
  const QString stored = loadAPIKey(kAccount).value_or(QString()).trimmed();
  if (!stored.isEmpty()) return stored;
  const QString cached = cachedToken();
  if (!cached.isEmpty()) return cached;
  return std::nullopt;
}

namespace {

bool forgetStoredToken(const QString& token) {
  const std::optional<QString> current = storedToken();
  if (!current || *current != token) return false;
  KeychainStore::remove(keychainServiceName(kAccount));
  removeLegacyKeyFile(kAccount);
  QMutexLocker lock(&g_cacheMutex);
  if (g_tokenCache == token) g_tokenCache.clear();
  return true;
}

QCoro::Task<std::optional<QString>> storedTokenWhenAnswered() {
  QCoro::Task<std::optional<QString>> reading = SecretStore::whenAnswered([] { return storedToken(); });
  const std::optional<QString> token = co_await reading;
  co_return token;
}

}  // namespace

void forgetToken(const QString& token) {
  QCoro::Task<bool> forgetting = SecretStore::whenAnswered([token] { return forgetStoredToken(token); });
  Q_UNUSED(forgetting);
}

QCoro::Task<TokenResult> registerInstall() {
  HttpRequest request;
  const std::optional<QUrl> base = relayBaseURL();
  if (!base) co_return relayNotSetUpError();
  QUrl url = *base;
  QString path = url.path();
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  url.setPath(path + QStringLiteral("register"));
  if (!mayCarryCredential(url)) co_return makePlainHttpKeyError(QString::fromLatin1(kServiceName));
  request.url = url;
  request.method = "POST";
  request.timeouts = brainSession();
  request.headers.emplace_back("content-type", "application/json");
  const QString device = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(24);
  request.body = QJsonDocument(QJsonObject{{QStringLiteral("device"), device}}).toJson(QJsonDocument::Compact);

  const HttpResult result = co_await sendHttpRequest(request);
  if (result.failure) co_return *result.failure;
  if (result.status == 200) {
    if (const auto token = jsonStringField(result.body, QStringLiteral("token"))) {
      QCoro::Task<SecretStatus> storing = storeAPIKeyWhenAnswered(*token, kAccount);
      if (co_await storing == SecretStatus::Ok) {
        setCache(QString());
        co_return *token;
      }
      setCache(*token);
      co_return relayKeychainError();
    }
  }
  if (const auto message = jsonStringField(result.body, QStringLiteral("message")))
    co_return relayError(result.status, *message);
  co_return relayError(-3, unreachableMessage());
}

QCoro::Task<TokenResult> resolvePin() {
  QCoro::Task<std::optional<QString>> reading = storedTokenWhenAnswered();
  if (const std::optional<QString> token = co_await reading) co_return *token;
  if (!g_inFlight) {
    auto registration = std::make_shared<Registration>();
    g_inFlight = registration;
    TokenResult result = co_await registerInstall();
    registration->result = result;
    if (g_inFlight == registration) g_inFlight.reset();
    for (const std::coroutine_handle<> waiter : std::exchange(registration->waiters, {})) waiter.resume();
    co_return result;
  }
  co_return co_await RegistrationAwaiter{g_inFlight};
}

void resetForTesting() {
  setCache(QString());
  g_inFlight.reset();
}

}  // namespace RelayCredential

}  // namespace brevio
