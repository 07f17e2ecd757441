#include "brain/LocalModel.h"

#include "brain/BrainKind.h"
#include "brain/KeyStore.h"
#include "brain/KeychainStore.h"
#include "platform/core/Log.h"
#include "platform/core/SecretStore.h"
#include "platform/core/UserDefaults.h"

namespace brevio {

BREVIO_LOG_CATEGORY(lcLocalModel, "KeyStore")

namespace {

// Set once the keyring told what it held, so it is not asked at every launch.
constexpr char kMovedKey[] = "ollamaModelLeftKeyring";

QString trimmedOfSpaces(const QString& name) {
  QString trimmed = name;
  while (!trimmed.isEmpty() && trimmed.front().isSpace()) trimmed.remove(0, 1);
  while (!trimmed.isEmpty() && trimmed.back().isSpace()) trimmed.chop(1);
  return trimmed;
}

}  // namespace

std::optional<QString> storedLocalModel() {
  const QString stored =
      trimmedOfSpaces(UserDefaults::standard().string(QLatin1String(kOllamaModelKey)).value_or(QString()));
  if (stored.isEmpty()) return std::nullopt;
  return stored;
}

void storeLocalModel(const QString& name) {
  const QString trimmed = trimmedOfSpaces(name);
  if (trimmed.isEmpty()) {
    UserDefaults::standard().remove(QLatin1String(kOllamaModelKey));
    return;
  }
  UserDefaults::standard().set(QLatin1String(kOllamaModelKey), trimmed);
}

QCoro::Task<void> moveLocalModelOutOfKeyring() {
  if (UserDefaults::standard().boolean(QLatin1String(kMovedKey))) co_return;
  const QString account = brainKeyAccount(BrainKind::Local);
  QCoro::Task<KeychainReadResult> asking = SecretStore::whenAnswered([account] { return readAPIKey(account); });
  const KeychainReadResult found = co_await asking;
  if (found.value) {
    if (!storedLocalModel() && !found.value->isEmpty()) storeLocalModel(*found.value);
    // Deleted only once the name is kept: a quit in between loses nothing.
    QCoro::Task<bool> removing = SecretStore::whenAnswered([account] {
      KeychainStore::remove(keychainServiceName(account));
      return true;
    });
    co_await removing;
    qCInfo(lcLocalModel).noquote() << "moved the local model's name from the keyring into the settings";
  } else if (isKeyringFailure(found.failure)) {
    qCInfo(lcLocalModel).noquote() << "the keyring could not be read for the local model's name; trying again at "
                                      "the next launch";
    co_return;
  }
  UserDefaults::standard().set(QLatin1String(kMovedKey), true);
}

}  // namespace brevio
