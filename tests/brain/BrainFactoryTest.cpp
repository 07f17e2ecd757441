#include "brain/BrainFactory.h"
#include "brain/CustomEndpoint.h"
#include "brain/KeyStore.h"
#include "brain/LocalModel.h"
#include "brain/MessagesProvider.h"
#include "brain/OllamaProvider.h"
#include "brain/OpenAIProvider.h"
#include "brain/RelayCredential.h"
#include "brain/RelayProvider.h"
#include "brain/BrainTestSupport.h"
#include "brain/ScriptedHttpServer.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::BrainTest;

TEST_F(BrainTest, CloudKindsNeedAKey) {
  for (const BrainKind kind : {BrainKind::Kimi, BrainKind::Glm, BrainKind::Anthropic, BrainKind::OpenAI, BrainKind::Xai})
    EXPECT_EQ(makeBrainProvider(kind), nullptr) << brainKindRawValue(kind).toStdString();

  storeAPIKey(QStringLiteral("sk-kimi"), QStringLiteral("kimi-key"));
  const auto kimi = std::dynamic_pointer_cast<KimiProvider>(makeBrainProvider(BrainKind::Kimi));
  ASSERT_TRUE(kimi);
  EXPECT_EQ(kimi->model(), QStringLiteral("k3"));
  EXPECT_EQ(kimi->apiKey(), QStringLiteral("sk-kimi"));
  EXPECT_EQ(kimi->endpoint().toString(), QStringLiteral("https://api.kimi.com/coding/v1/messages"));

  storeAPIKey(QStringLiteral("sk-glm"), QStringLiteral("glm-key"));
  const auto glm = std::dynamic_pointer_cast<GLMProvider>(makeBrainProvider(BrainKind::Glm));
  ASSERT_TRUE(glm);
  EXPECT_EQ(glm->model(), QStringLiteral("glm-5.2"));
  EXPECT_TRUE(glm->endpoint().path().endsWith(QStringLiteral("/api/anthropic/v1/messages")));

  storeAPIKey(QStringLiteral("sk-ant"), QStringLiteral("anthropic-key"));
  const auto anthropic = std::dynamic_pointer_cast<AnthropicProvider>(makeBrainProvider(BrainKind::Anthropic));
  ASSERT_TRUE(anthropic);
  EXPECT_EQ(anthropic->model(), QStringLiteral("claude-haiku-5-5"));
}

TEST_F(BrainTest, OpenAIAndXaiShareTheirTypeButNotTheirSettings) {
  storeAPIKey(QStringLiteral("a"), QStringLiteral("openai-key"));
  storeAPIKey(QStringLiteral("b"), QStringLiteral("xai-key"));
  defaults().set(QStringLiteral("xaiBaseURL"), QStringLiteral("http://127.0.0.1:5000/"));
  const auto openai = std::dynamic_pointer_cast<OpenAIProvider>(makeBrainProvider(BrainKind::OpenAI));
  const auto xai = std::dynamic_pointer_cast<OpenAIProvider>(makeBrainProvider(BrainKind::Xai));
  ASSERT_TRUE(openai && xai);
  EXPECT_EQ(openai->endpoint().toString(), QStringLiteral("https://api.openai.com/v1/chat/completions"));
  EXPECT_EQ(openai->model(), QStringLiteral("gpt-5.5"));
  EXPECT_EQ(openai->providerName(), QStringLiteral("OpenAI"));
  EXPECT_EQ(xai->endpoint().toString(), QStringLiteral("http://127.0.0.1:5000/v1/chat/completions"));
  EXPECT_EQ(xai->model(), QStringLiteral("grok-4.7"));
  EXPECT_EQ(xai->providerName(), QStringLiteral("xAI"));
}

TEST_F(BrainTest, LocalUsesTheStoredModelOrLlama) {
  const auto fallback = std::dynamic_pointer_cast<OllamaProvider>(makeBrainProvider(BrainKind::Local));
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->model(), QStringLiteral("llama3.2"));
  EXPECT_EQ(fallback->endpoint().toString(), QStringLiteral("http://127.0.0.1:11434/api/chat"));
  storeLocalModel(QStringLiteral("qwen2.5:7b"));
  // The name is a setting: a keyring that cannot be read changes nothing.
  keyring().failReads(QStringLiteral("Brevio-ollama-model"), SecretStatus::Locked);
  EXPECT_EQ(std::dynamic_pointer_cast<OllamaProvider>(makeBrainProvider(BrainKind::Local))->model(),
            QStringLiteral("qwen2.5:7b"));
}

TEST_F(BrainTest, CustomNeedsAnAddressAndAModelButNoKey) {
  setCustomBrainBaseURL(QStringLiteral("http://localhost:1234/v1"));
  setCustomBrainModel(QStringLiteral("   "));
  EXPECT_EQ(makeBrainProvider(BrainKind::Custom), nullptr);
  defaults().set(QStringLiteral("customBrainModel"), QStringLiteral("  my-model \t"));
  const auto custom = std::dynamic_pointer_cast<OpenAIProvider>(makeBrainProvider(BrainKind::Custom));
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->model(), QStringLiteral("my-model"));
  EXPECT_EQ(custom->apiKey(), QString());
  EXPECT_EQ(custom->providerName(), QStringLiteral("Your endpoint"));
  EXPECT_EQ(custom->endpoint().toString(), QStringLiteral("http://localhost:1234/v1/chat/completions"));
  setCustomBrainBaseURL(QStringLiteral("ftp://x"));
  EXPECT_EQ(makeBrainProvider(BrainKind::Custom), nullptr);
}

TEST_F(BrainTest, EveryProviderCarriesTheCopilotSystemText) {
  for (const QString& account : {QStringLiteral("kimi-key"), QStringLiteral("glm-key"), QStringLiteral("anthropic-key"),
                                 QStringLiteral("openai-key"), QStringLiteral("xai-key")})
    storeAPIKey(QStringLiteral("k"), account);
  setCustomBrainBaseURL(QStringLiteral("localhost:1"));
  setCustomBrainModel(QStringLiteral("m"));
  defaults().set(QStringLiteral("relayBaseURL"), QStringLiteral("https://relay.example.invalid/"));
  for (const BrainKind kind : kAllBrainKinds) {
    const auto provider = makeBrainProvider(kind);
    ASSERT_TRUE(provider) << brainKindRawValue(kind).toStdString();
    EXPECT_EQ(provider->system(), copilotSystemPrompt());
  }
}

TEST_F(BrainTest, WithoutARelayAddressAFreshInstallHasNoModel) {
  EXPECT_EQ(resolveCurrentBrainKind(), BrainKind::BrevioCloud);
  storeAPIKey(QStringLiteral("token"), QStringLiteral("relay-token"));
  for (const QString& unset : {QString(), QStringLiteral("   "), QStringLiteral("not a url")}) {
    defaults().set(QStringLiteral("relayBaseURL"), unset);
    EXPECT_EQ(makeBrainProvider(BrainKind::BrevioCloud), nullptr) << unset.toStdString();
    EXPECT_EQ(onboardingChatProvider(), nullptr);
    EXPECT_FALSE(isBrainKindConfigured(BrainKind::BrevioCloud));
    EXPECT_FALSE(RelayCredential::relayBaseURL());
  }
  defaults().set(QStringLiteral("relayBaseURL"), QStringLiteral("https://relay.example.invalid/"));
  EXPECT_TRUE(std::dynamic_pointer_cast<RelayProvider>(makeBrainProvider(BrainKind::BrevioCloud)));
  EXPECT_TRUE(isBrainKindConfigured(BrainKind::BrevioCloud));
}

TEST_F(BrainTest, TheOnboardingChatLowersOnlyTheRelaysLimit) {
  defaults().set(QStringLiteral("relayBaseURL"), QStringLiteral("https://relay.example.invalid/"));
  const auto relay = std::dynamic_pointer_cast<RelayProvider>(onboardingChatProvider());
  ASSERT_TRUE(relay);
  EXPECT_EQ(relay->maxTokens(), 300);
  EXPECT_EQ(std::dynamic_pointer_cast<RelayProvider>(makeBrainProvider(BrainKind::BrevioCloud))->maxTokens(), 4096);

  selectBrainKind(BrainKind::Anthropic);
  EXPECT_EQ(onboardingChatProvider(), nullptr);
  selectBrainKind(BrainKind::Local);
  EXPECT_TRUE(std::dynamic_pointer_cast<OllamaProvider>(onboardingChatProvider()));
}

TEST_F(BrainTest, AFactoryProviderReachesItsConfiguredAddress) {
  test::ScriptedHttpServer server;
  defaults().set(QStringLiteral("anthropicBaseURL"), server.url().toString());
  storeAPIKey(QStringLiteral("sk-real"), QStringLiteral("anthropic-key"));
  server.enqueue(test::ScriptedResponse::streamed(200, {test::textDeltaEvent(QStringLiteral("hello")) + test::messageStopEvent()}));
  const auto reply = test::collect(makeBrainProvider(BrainKind::Anthropic)->stream(QStringLiteral("Q"), QString()));
  EXPECT_FALSE(reply.error);
  EXPECT_EQ(reply.text(), QStringLiteral("hello"));
  EXPECT_EQ(server.requests().first().path, "/v1/messages");
  EXPECT_EQ(server.requests().first().header("x-api-key"), "sk-real");
}

}  // namespace
}  // namespace brevio
