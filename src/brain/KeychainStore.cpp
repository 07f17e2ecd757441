#include "brain/KeychainStore.h"

#include "platform/core/Log.h"

#include <QStringDecoder>

namespace brevio {

BREVIO_LOG_CATEGORY(lcKeychain, "Keychain")

KeychainReadFailure KeychainReadFailure::fromStatus(SecretStatus status, int code) {
  switch (status) {
    case SecretStatus::NotFound:
      return {Kind::Missing, 0, status};
    case SecretStatus::Cancelled:
      return {Kind::Cancelled, 0, status};
    case SecretStatus::Denied:
    case SecretStatus::Locked:
    case SecretStatus::NoBackend:
      return {Kind::Denied, code, status};
    case SecretStatus::Ok:
    case SecretStatus::TimedOut:
    case SecretStatus::Other:
      break;
  }
  return {Kind::Other, code, status};
}

QString keyringFailureMessage(SecretStatus cause) {
  switch (cause) {
    case SecretStatus::NoBackend:
      return QStringLiteral("No keyring is running on this computer, so Tavlin can't keep keys. Install or start one "
                            "(such as GNOME Keyring or KWallet), then try again.");
    case SecretStatus::Locked:
      return QStringLiteral("Your keyring is locked. Unlock it (or finish setting it up if it asks for a new "
                            "password), then try again.");
    case SecretStatus::Denied:
      return QStringLiteral("Your keyring refused Tavlin access. Allow Tavlin in the keyring, then try again.");
    case SecretStatus::Cancelled:
      return QStringLiteral("The keyring's prompt was closed without an answer. Try again and allow Tavlin.");
    case SecretStatus::TimedOut:
      return QStringLiteral("Your keyring didn't answer. If it shows a prompt, answer it, then try again.");
    case SecretStatus::Ok:
    case SecretStatus::NotFound:
    case SecretStatus::Other:
      break;
  }
  return QStringLiteral("Couldn't use your keyring. Try again.");
}

QString keyNotSavedMessage(SecretStatus cause) {
  return QStringLiteral("Your key was not saved. ") + keyringFailureMessage(cause);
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

bool save(const QString& text, const QString& service) { return saveReporting(text, service) == SecretStatus::Ok; }

SecretStatus saveReporting(const QString& text, const QString& service) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) {
    remove(service);
    return SecretStatus::Ok;
  }
  return SecretStore::shared().write(service, trimmed.toUtf8());
}

void remove(const QString& service) { SecretStore::shared().remove(service); }

}  // namespace KeychainStore

}  // namespace brevio
