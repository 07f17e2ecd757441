#include "brain/BrainFactory.h"

#include "brain/CustomEndpoint.h"
#include "brain/KeyStore.h"
#include "brain/LocalModel.h"
#include "brain/MessagesProvider.h"
#include "brain/OllamaProvider.h"
#include "brain/OllamaService.h"
#include "brain/OpenAIProvider.h"
#include "brain/RelayCredential.h"
#include "brain/RelayProvider.h"
#include "platform/core/UserDefaults.h"

namespace brevio {

namespace {

QString defaultCloudHost(BrainKind kind) {
  switch (kind) {
    case BrainKind::Kimi: return QStringLiteral("https://api.kimi.com");
    case BrainKind::Glm: return QStringLiteral("https://api.z.ai");
    case BrainKind::Anthropic: return QStringLiteral("https://api.anthropic.com");
    case BrainKind::OpenAI: return QStringLiteral("https://api.openai.com");
    case BrainKind::Xai: return QStringLiteral("https://api.x.ai");
    default: return {};
  }
}

std::optional<QString> usableKey(const KeychainReadResult& stored) {
  if (!stored.value || stored.value->isEmpty()) return std::nullopt;
  return stored.value;
}

// The relay's token is read when a request goes out, not when it is built;
// the local model's name is a setting.
bool keepsCredentialInKeyring(BrainKind kind) { return kind != BrainKind::BrevioCloud && kind != BrainKind::Local; }

QUrl ollamaChatEndpoint() {
  QUrl url = OllamaService::defaultEndpoint();
  QString path = url.path();
  if (path.endsWith(QLatin1Char('/'))) path.chop(1);
  url.setPath(path + QStringLiteral("/api/chat"));
  return url;
}

}  // namespace

QString cloudBaseURLKey(BrainKind kind) {
  switch (kind) {
    case BrainKind::Kimi: return QStringLiteral("kimiBaseURL");
    case BrainKind::Glm: return QStringLiteral("glmBaseURL");
    case BrainKind::Anthropic: return QStringLiteral("anthropicBaseURL");
    case BrainKind::OpenAI: return QStringLiteral("openAIBaseURL");
    case BrainKind::Xai: return QStringLiteral("xaiBaseURL");
    default: return {};
  }
}

QUrl cloudBaseURL(BrainKind kind) {
  const QString key = cloudBaseURLKey(kind);
  if (!key.isEmpty()) {
    const auto stored = UserDefaults::standard().string(key);
    if (stored && !stored->trimmed().isEmpty()) return QUrl(stored->trimmed());
  }
  return QUrl(defaultCloudHost(kind));
}

QUrl cloudEndpoint(BrainKind kind, const QString& path) {
  QUrl url = cloudBaseURL(kind);
  QString basePath = url.path();
  if (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
  url.setPath(basePath + path);
  return url;
}

std::shared_ptr<BrainProvider> makeBrainProvider(BrainKind kind) {
  const KeychainReadResult stored = keepsCredentialInKeyring(kind) ? readAPIKey(brainKeyAccount(kind)) : KeychainReadResult{};
  return makeBrainProvider(kind, stored);
}

QCoro::Task<BuiltBrain> makeBrainProviderWhenAnswered(BrainKind kind) {
  KeychainReadResult stored;
  if (keepsCredentialInKeyring(kind)) {
    QCoro::Task<KeychainReadResult> reading = readAPIKeyWhenAnswered(brainKeyAccount(kind));
    stored = co_await reading;
  }
  BuiltBrain built;
  built.provider = makeBrainProvider(kind, stored);
  if (!built.provider && isOwnKeyCloudKind(kind) && stored.failure &&
      stored.failure->kind != KeychainReadFailure::Kind::Missing)
    built.keyFailure = stored.failure;
  co_return built;
}

std::shared_ptr<BrainProvider> makeBrainProvider(BrainKind kind, const KeychainReadResult& stored) {
  const QString& system = copilotSystemPrompt();
  switch (kind) {
    case BrainKind::BrevioCloud:
      if (!RelayCredential::isRelayConfigured()) return nullptr;
      return std::make_shared<RelayProvider>(system, 4096);
    case BrainKind::Kimi: {
      const auto key = usableKey(stored);
      if (!key) return nullptr;
      return std::make_shared<KimiProvider>(*key, cloudEndpoint(kind, QStringLiteral("/coding/v1/messages")),
                                            QStringLiteral("k3"), system);
    }
    case BrainKind::Glm: {
      const auto key = usableKey(stored);
      if (!key) return nullptr;
      return std::make_shared<GLMProvider>(*key, cloudEndpoint(kind, QStringLiteral("/api/anthropic/v1/messages")),
                                           QStringLiteral("glm-5.2"), system);
    }
    case BrainKind::Anthropic: {
      const auto key = usableKey(stored);
      if (!key) return nullptr;
      return std::make_shared<AnthropicProvider>(*key, cloudEndpoint(kind, QStringLiteral("/v1/messages")),
                                                 QStringLiteral("claude-haiku-5-5"), system);
    }
    case BrainKind::OpenAI: {
      const auto key = usableKey(stored);
      if (!key) return nullptr;
      return std::make_shared<OpenAIProvider>(*key, cloudEndpoint(kind, QStringLiteral("/v1/chat/completions")),
                                              QStringLiteral("gpt-5.5"), QStringLiteral("OpenAI"), system);
    }
    case BrainKind::Xai: {
      const auto key = usableKey(stored);
      if (!key) return nullptr;
      return std::make_shared<OpenAIProvider>(*key, cloudEndpoint(kind, QStringLiteral("/v1/chat/completions")),
                                              QStringLiteral("grok-4.7"), QStringLiteral("xAI"), system);
    }
    case BrainKind::Local: {
      const QString model = storedLocalModel().value_or(QStringLiteral("llama3.2"));
      return std::make_shared<OllamaProvider>(model, ollamaChatEndpoint(), system);
    }
    case BrainKind::Custom: {
      const auto endpoint = customChatCompletionsURL(storedCustomBrainBaseURL());
      if (!endpoint) return nullptr;
      const QString model = storedCustomBrainModel();
      if (model.isEmpty()) return nullptr;
      const QString key = stored.value.value_or(QString());
      return std::make_shared<OpenAIProvider>(key, *endpoint, model, QStringLiteral("Your endpoint"), system);
    }
  }
  return nullptr;
}

std::shared_ptr<BrainProvider> onboardingChatProvider() {
  std::shared_ptr<BrainProvider> provider = makeBrainProvider(resolveCurrentBrainKind());
  if (const auto* relay = dynamic_cast<const RelayProvider*>(provider.get()))
    return std::make_shared<RelayProvider>(relay->system(), 300, relay->recipient());
  return provider;
}

}  // namespace brevio
