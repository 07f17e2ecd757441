#include "brain/OpenAIProvider.h"
#include "brain/BrainTestSupport.h"
#include "brain/ScriptedHttpServer.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::BrainTest;
using test::collect;
using test::ScriptedResponse;

QByteArray chunk(const QString& text, const QString& finish = QString()) {
  const QString finishJson = finish.isEmpty() ? QStringLiteral("null") : QStringLiteral("\"%1\"").arg(finish);
  return QStringLiteral("data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"%1\"},\"finish_reason\":%2}]}\n\n")
      .arg(text, finishJson)
      .toUtf8();
}

class OpenAIProviderTest : public BrainTest {
 protected:
  OpenAIProvider provider(const QString& key = QStringLiteral("sk-oa"),
                          const QString& name = QStringLiteral("OpenAI")) const {
    return OpenAIProvider(key, server.url(QStringLiteral("/v1/chat/completions")), QStringLiteral("gpt-5.5"), name,
                          QStringLiteral("SYSTEM"));
  }
  test::ScriptedHttpServer server;
};

TEST_F(OpenAIProviderTest, SendsTheExactRequest) {
  server.enqueue(ScriptedResponse::streamed(200, {chunk(QStringLiteral("ok")), "data: [DONE]\n\n"}));
  const auto reply = collect(provider().stream(QStringLiteral("Summarise"), QStringLiteral("Alice: hi")));
  ASSERT_FALSE(reply.error);
  const auto& request = server.requests().first();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/v1/chat/completions");
  EXPECT_EQ(request.header("authorization"), "Bearer sk-oa");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_EQ(request.header("accept"), "text/event-stream");
  const QJsonObject body = request.json();
  EXPECT_EQ(body.size(), 3);
  EXPECT_EQ(body.value("model").toString(), QStringLiteral("gpt-5.5"));
  EXPECT_TRUE(body.value("stream").toBool());
  const QJsonArray messages = body.value("messages").toArray();
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[0].toObject().value("role").toString(), QStringLiteral("system"));
  EXPECT_EQ(messages[0].toObject().value("content").toString(), QStringLiteral("SYSTEM\n\n") + untrustedContextRule());
  EXPECT_EQ(messages[1].toObject().value("role").toString(), QStringLiteral("user"));
  EXPECT_EQ(messages[1].toObject().value("content").toString(),
            QStringLiteral("<meeting_context>\nAlice: hi\n</meeting_context>\n\nMy question: Summarise"));
}

TEST_F(OpenAIProviderTest, AnEmptyKeySendsNoAuthorizationAtAll) {
  server.enqueue(ScriptedResponse::streamed(200, {chunk(QStringLiteral("ok"), QStringLiteral("stop"))}));
  const auto reply = collect(provider(QString(), QStringLiteral("Your endpoint")).stream(QStringLiteral("Q"), QString()));
  EXPECT_FALSE(reply.error);
  EXPECT_FALSE(server.requests().first().hasHeader("authorization"));
}

TEST_F(OpenAIProviderTest, ReadsDeltasAroundTheEndMarker) {
  const QByteArray body = ": keep-alive\n" + chunk(QStringLiteral("Hel")) + "data: {\"choices\":[]}\n" +
                          "data: not json\n" + chunk(QString()) +
                          "data: {\"error\":null,\"choices\":[{\"delta\":{\"content\":\"lo\"}},"
                          "{\"delta\":{\"content\":\"IGNORED\"}}]}\n" +
                          "data:\t[DONE] \n" + chunk(QStringLiteral(" late"));
  for (const int size : {1, 4, 64}) {
    SCOPED_TRACE(size);
    server.enqueue(ScriptedResponse::streamed(200, ScriptedResponse::splitEvery(body, size)));
    const auto reply = collect(provider().stream(QStringLiteral("Q"), QString()));
    EXPECT_FALSE(reply.error);
    EXPECT_EQ(reply.chunks, (QStringList{QStringLiteral("Hel"), QStringLiteral("lo"), QStringLiteral(" late")}));
  }
}

TEST_F(OpenAIProviderTest, AFinishReasonCompletesAndContentFilterRefuses) {
  server.enqueue(ScriptedResponse::streamed(200, {chunk(QStringLiteral("cut"), QStringLiteral("length"))}));
  EXPECT_FALSE(collect(provider().stream(QStringLiteral("Q"), QString())).error);

  server.enqueue(ScriptedResponse::streamed(200, {chunk(QStringLiteral("Par")),
                                                  chunk(QStringLiteral("tial"), QStringLiteral("content_filter"))}));
  const auto refused = collect(provider(QStringLiteral("k"), QStringLiteral("xAI")).stream(QStringLiteral("Q"), QString()));
  EXPECT_EQ(refused.text(), QStringLiteral("Partial"));
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->domain, QStringLiteral("xAI"));
  EXPECT_EQ(refused.error->code, -2);
  EXPECT_EQ(refused.error->description(),
            QStringLiteral("xAI declined to summarize this. Try again, or pick another model in Settings."));
}

TEST_F(OpenAIProviderTest, ErrorEventsEndTheReply) {
  struct Case {
    QByteArray line;
    QString message;
  };
  const std::vector<Case> cases = {
      {"data: {\"error\":{\"message\":\"Rate limited upstream\"}}\n", "Rate limited upstream"},
      {"data: {\"error\":\"plain\"}\n", "plain"},
      {"data: {\"error\":{\"code\":500}}\n", "OpenAI couldn't finish. Try again."},
  };
  for (const Case& c : cases) {
    server.enqueue(ScriptedResponse::streamed(200, {c.line}));
    const auto reply = collect(provider().stream(QStringLiteral("Q"), QString()));
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(reply.error->code, -2);
    EXPECT_EQ(reply.error->description(), c.message);
    EXPECT_FALSE(reply.error->retryable);
  }
}

TEST_F(OpenAIProviderTest, TextWithoutAnEndIsABrokenStream) {
  server.enqueue(ScriptedResponse::streamed(200, {chunk(QStringLiteral("some text"))}));
  const auto reply = collect(provider().stream(QStringLiteral("Q"), QString()));
  EXPECT_EQ(reply.text(), QStringLiteral("some text"));
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(brainErrorClass(*reply.error), QStringLiteral("stream_broken"));
  EXPECT_EQ(reply.error->description(), QStringLiteral("OpenAI couldn't finish. Try again."));
}

TEST_F(OpenAIProviderTest, UnauthorizedOnceThenFine) {
  server.enqueue(ScriptedResponse::fixed(401, R"({"error":{"message":"Incorrect API key provided: sk-oa"}})"));
  server.enqueue(ScriptedResponse::streamed(200, {chunk(QStringLiteral("fine")), "data: [DONE]\n"}));
  const auto first = collect(provider().stream(QStringLiteral("Q"), QString()));
  ASSERT_TRUE(first.error);
  EXPECT_EQ(first.error->code, 401);
  EXPECT_TRUE(brainErrorOpensSettings(*first.error));
  const auto second = collect(provider().stream(QStringLiteral("Q"), QString()));
  EXPECT_FALSE(second.error);
  EXPECT_EQ(second.text(), QStringLiteral("fine"));
}

TEST_F(OpenAIProviderTest, AOneLineErrorPageIsReadAsOneLine) {
  server.enqueue(ScriptedResponse::fixed(
      404, QByteArray(R"({"error":{"message":"model gone"},"pad":")") + QByteArray(10000, 'p') + "\"}"));
  const auto reply = collect(provider().stream(QStringLiteral("Q"), QString()));
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->description(), QStringLiteral("OpenAI couldn't answer: model gone"));
  EXPECT_EQ(brainErrorClass(*reply.error), QStringLiteral("4xx"));
}

TEST_F(OpenAIProviderTest, ARedirectIsNotFollowed) {
  test::ScriptedHttpServer elsewhere;
  server.enqueue(ScriptedResponse::fixed(
      302, "", "text/plain", {{"Location", elsewhere.url(QStringLiteral("/steal")).toString().toUtf8()}}));
  const auto reply = collect(provider().stream(QStringLiteral("Q"), QString()));
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->code, 302);
  EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST_F(OpenAIProviderTest, AKeyOverPlainHttpToAnotherHostIsRefused) {
  OpenAIProvider remote(QStringLiteral("sk"), QUrl(QStringLiteral("http://192.168.1.20:8080/v1/chat/completions")),
                        QStringLiteral("m"), QStringLiteral("Your endpoint"), QString());
  const auto reply = collect(remote.stream(QStringLiteral("Q"), QString()));
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->description(),
            QStringLiteral("Your endpoint uses a plain http address, so Tavlin won't send your key to it. Use an "
                           "https address, or remove the key if the server doesn't need one."));
}

}  // namespace
}  // namespace brevio
