#include "brain/BrainCheck.h"
#include "brain/BrainFactory.h"
#include "brain/CustomEndpoint.h"
#include "brain/OllamaService.h"
#include "brain/BrainTestSupport.h"
#include "brain/ScriptedHttpServer.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace brevio {

inline void PrintTo(const BrainCheckResult& result, std::ostream* out) {
  *out << static_cast<int>(result.kind) << " \"" << result.message.toStdString() << '"';
}

namespace {

using test::BrainTest;
using test::ScriptedResponse;

class BrainCheckTest : public BrainTest {
 protected:
  BrainCheckTest() {
    for (const BrainKind kind : kAllBrainKinds) {
      const QString key = cloudBaseURLKey(kind);
      if (!key.isEmpty()) defaults().set(key, server.url().toString());
    }
    defaults().set(QString::fromLatin1(OllamaService::kOllamaBaseURLKey), server.url().toString());
  }
  BrainCheckResult check(BrainKind kind, const QString& key) {
    return test::awaitTask(checkBrainKey(kind, key)).value_or(BrainCheckResult::info(QStringLiteral("<hung>")));
  }
  test::ScriptedHttpServer server;
};

TEST_F(BrainCheckTest, EachCloudKindSendsItsSmallestRequest) {
  server.setFallback([](const test::RecordedRequest&) { return ScriptedResponse::fixed(200, "{}"); });
  for (const BrainKind kind : {BrainKind::Kimi, BrainKind::Glm, BrainKind::Anthropic, BrainKind::OpenAI, BrainKind::Xai})
    EXPECT_EQ(check(kind, QStringLiteral("sk-%1").arg(brainKindRawValue(kind))), BrainCheckResult::passed());
  ASSERT_EQ(server.requests().size(), 5);
  const auto& kimi = server.requests()[0];
  EXPECT_EQ(kimi.method, "POST");
  EXPECT_EQ(kimi.path, "/coding/v1/messages");
  EXPECT_EQ(kimi.header("x-api-key"), "sk-kimi");
  EXPECT_EQ(kimi.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(kimi.json(), (QJsonObject{{"model", "k3"},
                                      {"max_tokens", 1},
                                      {"reasoning_effort", "low"},
                                      {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", "hi"}}}}}));
  const auto& glm = server.requests()[1];
  EXPECT_EQ(glm.path, "/api/anthropic/v1/messages");
  EXPECT_EQ(glm.header("authorization"), "Bearer sk-glm");
  EXPECT_EQ(glm.json().value("model").toString(), QStringLiteral("glm-5.2"));
  EXPECT_EQ(server.requests()[2].path, "/v1/messages");
  EXPECT_EQ(server.requests()[2].json().value("model").toString(), QStringLiteral("claude-haiku-5-5"));
  EXPECT_EQ(server.requests()[3].method, "GET");
  EXPECT_EQ(server.requests()[3].path, "/v1/models");
  EXPECT_EQ(server.requests()[3].header("authorization"), "Bearer sk-openai");
  EXPECT_EQ(server.requests()[4].header("authorization"), "Bearer sk-xai");
}

TEST_F(BrainCheckTest, AnswersBecomeOutcomes) {
  struct Case {
    BrainKind kind;
    int status;
    QByteArray body;
    BrainCheckResult expected;
  };
  const std::vector<Case> cases = {
      {BrainKind::Anthropic, 429, "{}", BrainCheckResult::passed()},
      {BrainKind::OpenAI, 401, "{}", BrainCheckResult::failed("OpenAI didn't accept this key. Check it and save again.")},
      {BrainKind::Glm, 400, R"({"error":{"message":"Incorrect API KEY"}})",
       BrainCheckResult::failed("GLM didn't accept this key. Check it and save again.")},
      {BrainKind::Kimi, 402, "{}",
       BrainCheckResult::failed("Your Kimi account is out of credits. Add more, then try again.")},
      {BrainKind::Kimi, 503, "", BrainCheckResult::info("Couldn't check the key, Kimi is busy right now. It's saved.")},
      // Only an explicit acceptance reads "Key works.".
      {BrainKind::Glm, 400, R"({"error":{"message":"unknown model"}})",
       BrainCheckResult::info("Couldn't confirm the key: GLM gave an unexpected answer (status 400). It's saved.")},
      {BrainKind::Xai, 404, "", 
       BrainCheckResult::info("Couldn't confirm the key: xAI gave an unexpected answer (status 404). It's saved.")},
      {BrainKind::Anthropic, 301, "",
       BrainCheckResult::info("Couldn't confirm the key: Anthropic gave an unexpected answer (status 301). It's saved.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    server.enqueue(ScriptedResponse::fixed(c.status, c.body));
    const BrainCheckResult result = check(c.kind, QStringLiteral("sk"));
    EXPECT_EQ(result, c.expected) << result.message.toStdString();
  }
  EXPECT_EQ(probeStateFor(BrainKind::Anthropic, BrainCheckResult::passed()).text, QStringLiteral("Key works."));
  EXPECT_EQ(probeStateFor(BrainKind::Local, BrainCheckResult::passed()).text, QStringLiteral("Model found, ready to use."));
  EXPECT_EQ(probeStateFor(BrainKind::Custom, BrainCheckResult::passed()).text,
            QStringLiteral("Reached the server. Ready to use."));
  EXPECT_EQ(probeStateFor(BrainKind::Kimi, BrainCheckResult::failed("no")).kind, BrainProbeState::Kind::Failed);
}

TEST_F(BrainCheckTest, ARedirectIsNotFollowedAndDoesNotPass) {
  test::ScriptedHttpServer elsewhere;
  elsewhere.setFallback([](const test::RecordedRequest&) { return ScriptedResponse::fixed(200, "{}"); });
  server.enqueue(ScriptedResponse::fixed(307, "", "text/plain",
                                         {{"Location", elsewhere.url(QStringLiteral("/v1/models")).toString().toUtf8()}}));
  EXPECT_EQ(check(BrainKind::OpenAI, QStringLiteral("sk")).kind, BrainCheckResult::Kind::Info);
  EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST_F(BrainCheckTest, AnUnreachableServiceKeepsTheKey) {
  defaults().set(cloudBaseURLKey(BrainKind::Xai), QStringLiteral("http://127.0.0.1:9"));
  EXPECT_EQ(check(BrainKind::Xai, QStringLiteral("sk")),
            BrainCheckResult::info("Couldn't reach xAI. Check your connection and try again. The key is saved."));
}

TEST_F(BrainCheckTest, TheRelayNeedsNoCheck) {
  EXPECT_EQ(check(BrainKind::BrevioCloud, QString()), BrainCheckResult::passed());
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(BrainCheckTest, LocalModelsAreLookedUpOnTheOllamaServer) {
  server.setFallback([](const test::RecordedRequest&) {
    return ScriptedResponse::fixed(200, R"({"models":[{"name":"llama3.2:latest"},{"name":"qwen2.5:70b"}]})");
  });
  EXPECT_EQ(check(BrainKind::Local, QStringLiteral("llama3.2")), BrainCheckResult::passed());
  EXPECT_EQ(check(BrainKind::Local, QStringLiteral("qwen2.5")),
            BrainCheckResult::failed("Ollama is running, but \"qwen2.5\" isn't downloaded yet. Download it below."));
  defaults().set(QString::fromLatin1(OllamaService::kOllamaBaseURLKey), QStringLiteral("http://127.0.0.1:9"));
  EXPECT_EQ(check(BrainKind::Local, QStringLiteral("llama3.2")),
            BrainCheckResult::info("Ollama isn't running, so the model wasn't checked. It's saved."));
}

TEST_F(BrainCheckTest, CustomEndpointsAreCheckedAgainstTheirModelList) {
  setCustomBrainBaseURL(server.url(QStringLiteral("/v1")).toString());
  setCustomBrainModel(QStringLiteral("Qwen"));

  server.enqueue(ScriptedResponse::fixed(200, R"({"data":[{"id":"llama"},{"id":"qwen"}]})"));
  EXPECT_EQ(check(BrainKind::Custom, QString()), BrainCheckResult::passed());
  EXPECT_FALSE(server.requests().last().hasHeader("authorization"));
  EXPECT_EQ(server.requests().last().path, "/v1/models");

  server.enqueue(ScriptedResponse::fixed(
      200, R"({"data":[{"id":"a"},{"id":"b"},{"object":"model"},{"id":"c"},{"id":"d"},{"id":"e"}]})"));
  EXPECT_EQ(check(BrainKind::Custom, QStringLiteral("sk")),
            BrainCheckResult::failed("The server answered but doesn't serve \"Qwen\". It offers: a, b, c."));
  EXPECT_EQ(server.requests().last().header("authorization"), "Bearer sk");

  server.enqueue(ScriptedResponse::fixed(403, "{}"));
  EXPECT_EQ(check(BrainKind::Custom, QStringLiteral("sk")),
            BrainCheckResult::failed("Your endpoint didn't accept this key. Check it and save again."));

  // No model list: the one-token request decides.
  server.enqueue(ScriptedResponse::fixed(404, "{}"));
  server.enqueue(ScriptedResponse::fixed(200, "{}"));
  EXPECT_EQ(check(BrainKind::Custom, QString()), BrainCheckResult::passed());
  const auto& chat = server.requests().last();
  EXPECT_EQ(chat.method, "POST");
  EXPECT_EQ(chat.path, "/v1/chat/completions");
  EXPECT_EQ(chat.json().value("model").toString(), QStringLiteral("Qwen"));
  EXPECT_EQ(chat.json().value("max_tokens").toInt(), 1);
}

TEST_F(BrainCheckTest, CustomSettingsThatCannotWork) {
  setCustomBrainBaseURL(QStringLiteral("ftp://nowhere"));
  setCustomBrainModel(QStringLiteral("m"));
  EXPECT_EQ(check(BrainKind::Custom, QString()),
            BrainCheckResult::failed(
                "That base URL doesn't look like a server address. Something like http://localhost:1234/v1."));
  setCustomBrainBaseURL(server.url(QStringLiteral("/v1")).toString());
  setCustomBrainModel(QStringLiteral(" \t"));
  EXPECT_EQ(check(BrainKind::Custom, QString()), BrainCheckResult::failed("Add the model name the server should run."));
  // A key is never sent in the clear to another computer.
  setCustomBrainBaseURL(QStringLiteral("http://192.0.2.7:8080/v1"));
  setCustomBrainModel(QStringLiteral("m"));
  const BrainCheckResult insecure = check(BrainKind::Custom, QStringLiteral("sk"));
  EXPECT_EQ(insecure.kind, BrainCheckResult::Kind::Failed);
  EXPECT_TRUE(insecure.message.contains(QStringLiteral("https")));
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST(LocalNetworkHint, ExplainsLocalServersThatCannotBeReached) {
  const QString timedOutMessage = QStringLiteral("Your endpoint is busy right now. Try again in a moment.");
  EXPECT_EQ(localNetworkHint(makeTransportError(UrlErrorCode::timedOut), QStringLiteral("http://modelbox:8080/v1")),
            timedOutMessage +
                QStringLiteral(" If the server runs on another computer, also check that its firewall lets Tavlin in. "
                               "The settings are saved."));
  EXPECT_EQ(localNetworkHint(makeTransportError(UrlErrorCode::timedOut), QStringLiteral("http://192.168.1.20/v1")),
            timedOutMessage + QStringLiteral(" The settings are saved."));
  EXPECT_TRUE(localNetworkHint(makeTransportError(UrlErrorCode::notConnectedToInternet),
                               QStringLiteral("http://192.168.1.20/v1"))
                  .startsWith(QStringLiteral("Tavlin couldn't get onto your local network.")));
  EXPECT_EQ(localNetworkHint(makeTransportError(UrlErrorCode::cannotConnectToHost), QStringLiteral("localhost:1234")),
            QStringLiteral("Couldn't reach Your endpoint. Check your connection and try again. The settings are saved."));
  EXPECT_EQ(endpointHost(QStringLiteral("http://Box.Local.:80/v1")), QStringLiteral("box.local"));
  EXPECT_FALSE(endpointHost(QStringLiteral("")));
}

TEST(ServedModels, ReadsIdentifiersInOrder) {
  EXPECT_EQ(servedModelIDs(R"({"data":[{"id":"a"},{"id":3},"x",{"id":"b"}]})"),
            (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_TRUE(servedModelIDs("[]").isEmpty());
  EXPECT_TRUE(servedModelIDs(R"({"data":{}})").isEmpty());
}

}  // namespace
}  // namespace brevio
