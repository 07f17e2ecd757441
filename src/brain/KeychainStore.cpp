#include "brain/KeychainStore.h"

#include "platform/core/Log.h"

#include <QStringDecoder>

namespace brevio {

BREVIO_LOG_CATEGORY(lcKeychain, "Keychain")

KeychainReadFailure KeychainReadFailure::fromStatus(SecretStatus status, int code) {
  switch (status) {
    case SecretStatus::NotFound:
      return {Kind::Missing, 0};
    case SecretStatus::Cancelled:
      return {Kind::Cancelled, 0};
    case SecretStatus::Denied:
    case SecretStatus::NoBackend:
      return {Kind::Denied, code};
    case SecretStatus::Ok:
    case SecretStatus::TimedOut:
    case SecretStatus::Other:
      break;
  }
  return {Kind::Other, code};
}

bool isKeyringFailure(const std::optional<KeychainReadFailure>& failure) {
  return failure && failure->kind != KeychainReadFailure::Kind::Missing &&
         failure->kind != KeychainReadFailure::Kind::Malformed;
}

namespace KeychainStore {

KeychainReadResult read(const QString& service) {
  const SecretReadResult result = SecretStore::shared().read(service);
  if (result.status == SecretStatus::Ok) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(result.data);
    if (decoder.hasError()) return {std::nullopt, KeychainReadFailure{KeychainReadFailure::Kind::Malformed, 0}};
    return {text.trimmed(), std::nullopt};
  }
  const KeychainReadFailure failure = KeychainReadFailure::fromStatus(result.status, result.code);
  if (failure.kind != KeychainReadFailure::Kind::Missing)
    qCCritical(lcKeychain).noquote() << "keychain: reading" << service << "failed with status" << result.code;
  return {std::nullopt, failure};
}

bool save(const QString& text, const QString& service) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    remove(service);
    return true;
  }
  return SecretStore::shared().write(service, trimmed.toUtf8()) == SecretStatus::Ok;
}

void remove(const QString& service) { SecretStore::shared().remove(service); }

}  // namespace KeychainStore

}  // namespace brevio
