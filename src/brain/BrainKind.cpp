#include "brain/BrainKind.h"

#include "brain/CustomEndpoint.h"
#include "brain/KeyStore.h"
#include "brain/LocalModel.h"
#include "brain/RelayCredential.h"
#include "platform/core/UserDefaults.h"

namespace brevio {

QString brainKindRawValue(BrainKind kind) {
  switch (kind) {
    case BrainKind::BrevioCloud: return QStringLiteral("brevioCloud");
    case BrainKind::Kimi: return QStringLiteral("kimi");
    case BrainKind::Glm: return QStringLiteral("glm");
    case BrainKind::Anthropic: return QStringLiteral("anthropic");
    case BrainKind::OpenAI: return QStringLiteral("openai");
    case BrainKind::Xai: return QStringLiteral("xai");
    case BrainKind::Local: return QStringLiteral("local");
    case BrainKind::Custom: return QStringLiteral("custom");
  }
  return {};
}

std::optional<BrainKind> brainKindFromRawValue(const QString& text) {
  for (const BrainKind kind : kAllBrainKinds)
    if (brainKindRawValue(kind) == text) return kind;
  return std::nullopt;
}

QString brainKeyAccount(BrainKind kind) {
  switch (kind) {
    case BrainKind::BrevioCloud: return QStringLiteral("relay-token");
    case BrainKind::Kimi: return QStringLiteral("kimi-key");
    case BrainKind::Glm: return QStringLiteral("glm-key");
    case BrainKind::Anthropic: return QStringLiteral("anthropic-key");
    case BrainKind::OpenAI: return QStringLiteral("openai-key");
    case BrainKind::Xai: return QStringLiteral("xai-key");
    case BrainKind::Local: return QStringLiteral("ollama-model");
    case BrainKind::Custom: return QStringLiteral("custom-key");
  }
  return {};
}

bool isOwnKeyCloudKind(BrainKind kind) {
  return kind == BrainKind::Kimi || kind == BrainKind::Glm || kind == BrainKind::Anthropic ||
         kind == BrainKind::OpenAI || kind == BrainKind::Xai;
}

BrainKind resolveCurrentBrainKind() {
  const auto stored = UserDefaults::standard().string(QString::fromLatin1(kBrainProviderKey));
  if (stored) {
    if (const auto kind = brainKindFromRawValue(*stored)) return *kind;
  }
  return BrainKind::BrevioCloud;
}

bool selectBrainKind(BrainKind kind) {
  if (kind == resolveCurrentBrainKind()) return false;
  UserDefaults::standard().set(QString::fromLatin1(kBrainProviderKey), brainKindRawValue(kind));
  return true;
}

std::optional<KeychainReadFailure> storedKeyReadFailure(BrainKind kind) {
  if (!isOwnKeyCloudKind(kind)) return std::nullopt;
  const QString account = brainKeyAccount(kind);
  const KeychainReadResult result = KeychainStore::read(keychainServiceName(account));
  if (!result.failure) return std::nullopt;
  if (result.failure->kind == KeychainReadFailure::Kind::Missing) {
    // Gives a legacy key file its move into the keyring.
    (void)loadAPIKey(account);
    return std::nullopt;
  }
  return result.failure;
}

bool isBrainKindConfigured(BrainKind kind) {
  if (kind == BrainKind::Custom) return isCustomEndpointConfigured();
  if (kind == BrainKind::Local) return storedLocalModel().has_value();
  if (kind == BrainKind::BrevioCloud && !RelayCredential::isRelayConfigured()) return false;
  if (isOwnKeyCloudKind(kind)) {
    if (storedKeyReadFailure(kind)) return true;
  }
  const auto value = loadAPIKey(brainKeyAccount(kind));
  return value && !value->isEmpty();
}

bool isBrainKindConfigured(BrainKind kind, const KeychainReadResult& storedKey) {
  if (kind == BrainKind::Custom) return isCustomEndpointConfigured();
  if (kind == BrainKind::Local) return storedLocalModel().has_value();
  if (kind == BrainKind::BrevioCloud && !RelayCredential::isRelayConfigured()) return false;
  // A locked keyring hides a key the user did save: keep the kind.
  if (isOwnKeyCloudKind(kind) && storedKey.failure && storedKey.failure->kind != KeychainReadFailure::Kind::Missing)
    return true;
  return storedKey.value && !storedKey.value->isEmpty();
}

QString brainKindTitle(BrainKind kind) {
  switch (kind) {
    case BrainKind::BrevioCloud: return QStringLiteral("Tavlin AI");
    case BrainKind::Kimi: return QStringLiteral("Kimi (K3)");
    case BrainKind::Glm: return QStringLiteral("GLM (Z.ai)");
    case BrainKind::Anthropic: return QStringLiteral("Anthropic");
    case BrainKind::OpenAI: return QStringLiteral("OpenAI (ChatGPT)");
    case BrainKind::Xai: return QStringLiteral("xAI (Grok)");
    case BrainKind::Local: return QStringLiteral("Local (Ollama)");
    case BrainKind::Custom: return QStringLiteral("Custom endpoint");
  }
  return {};
}

}  // namespace brevio
