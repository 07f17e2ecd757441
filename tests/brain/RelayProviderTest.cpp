#include "brain/KeyStore.h"
#include "brain/RelayCredential.h"
#include "brain/RelayProvider.h"
#include "brain/BrainTestSupport.h"
#include "brain/ScriptedHttpServer.h"

#include <QJsonArray>
#include <QTimer>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::BrainTest;
using test::collect;
using test::ScriptedResponse;

QByteArray okReply(const QString& text) {
  return test::textDeltaEvent(text) + test::messageStopEvent() + test::textDeltaEvent(QStringLiteral("never read"));
}

class RelayProviderTest : public BrainTest {
 protected:
  RelayProviderTest() { defaults().set(QStringLiteral("relayBaseURL"), server.url(QStringLiteral("/relay/")).toString()); }
  void storeToken(const QString& token) { ASSERT_TRUE(storeAPIKey(token, QStringLiteral("relay-token"))); }
  test::ScriptedHttpServer server;
};

TEST_F(RelayProviderTest, SendsTheExactRequestWithTheStoredToken) {
  storeToken(QStringLiteral("tok-1"));
  server.enqueue(ScriptedResponse::streamed(200, {okReply(QStringLiteral("Noted."))}));
  const auto reply = collect(RelayProvider(QStringLiteral("SYS"), 4096).stream(QStringLiteral("Q"), QStringLiteral("ctx")));
  ASSERT_FALSE(reply.error);
  EXPECT_EQ(reply.chunks, QStringList{QStringLiteral("Noted.")});
  const auto& request = server.requests().first();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/relay/v1/messages");
  EXPECT_EQ(request.header("authorization"), "Bearer tok-1");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_EQ(request.header("accept"), "text/event-stream");
  EXPECT_FALSE(request.hasHeader("x-tavlin-recipient"));
  const QJsonObject body = request.json();
  EXPECT_EQ(body.size(), 5);
  EXPECT_EQ(body.value("model").toString(), QStringLiteral("brevio-cloud"));
  EXPECT_EQ(body.value("max_tokens").toInt(), 4096);
  EXPECT_TRUE(body.value("stream").toBool());
  EXPECT_EQ(body.value("system").toString(), QStringLiteral("SYS\n\n") + untrustedContextRule());
  EXPECT_EQ(body.value("messages").toArray()[0].toObject().value("content").toString(),
            QStringLiteral("<meeting_context>\nctx\n</meeting_context>\n\nMy question: Q"));
}

TEST_F(RelayProviderTest, AnEmptyRecipientIsStillSent) {
  storeToken(QStringLiteral("tok"));
  server.enqueue(ScriptedResponse::streamed(200, {okReply(QStringLiteral("x"))}));
  collect(RelayProvider(QString(), 300, QString()).stream(QStringLiteral("Q"), QString()));
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_TRUE(server.requests().first().hasHeader("x-tavlin-recipient"));
  EXPECT_EQ(server.requests().first().header("x-tavlin-recipient"), "");
  EXPECT_EQ(server.requests().first().json().value("max_tokens").toInt(), 300);
}

TEST_F(RelayProviderTest, RegistersWhenNoTokenIsStoredAndKeepsIt) {
  server.enqueue(ScriptedResponse::fixed(200, R"({"token":"fresh"})"));
  server.enqueue(ScriptedResponse::streamed(200, {okReply(QStringLiteral("hi"))}));
  const auto reply = collect(RelayProvider(QString(), 4096).stream(QStringLiteral("Q"), QString()));
  ASSERT_FALSE(reply.error);
  ASSERT_EQ(server.requests().size(), 2);
  const auto& registration = server.requests()[0];
  EXPECT_EQ(registration.path, "/relay/register");
  EXPECT_EQ(registration.header("content-type"), "application/json");
  EXPECT_EQ(registration.json().value("device").toString().size(), 24);
  EXPECT_EQ(server.requests()[1].header("authorization"), "Bearer fresh");
  EXPECT_EQ(loadAPIKey(QStringLiteral("relay-token")), QStringLiteral("fresh"));
}

TEST_F(RelayProviderTest, UnauthorizedOnceRegistersAnewAndRetriesOnce) {
  storeToken(QStringLiteral("stale"));
  server.enqueue(ScriptedResponse::fixed(401, R"({"error":{"type":"unauthorized"}})"));
  server.enqueue(ScriptedResponse::fixed(200, R"({"token":"renewed"})"));
  server.enqueue(ScriptedResponse::streamed(200, {okReply(QStringLiteral("second time"))}));
  const auto reply = collect(RelayProvider(QString(), 4096).stream(QStringLiteral("Q"), QString()));
  ASSERT_FALSE(reply.error);
  EXPECT_EQ(reply.text(), QStringLiteral("second time"));
  ASSERT_EQ(server.requests().size(), 3);
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer stale");
  EXPECT_EQ(server.requests()[1].path, "/relay/register");
  EXPECT_EQ(server.requests()[2].header("authorization"), "Bearer renewed");
  EXPECT_EQ(server.requests()[0].body, server.requests()[2].body);
}

// The token is read, forgotten and stored while the caller's event loop runs
// on: a keyring slow to answer only delays the reply.
TEST_F(RelayProviderTest, AKeyringSlowToAnswerNeverHoldsTheCaller) {
  storeToken(QStringLiteral("stale"));
  server.enqueue(ScriptedResponse::fixed(401, "{}"));
  server.enqueue(ScriptedResponse::fixed(200, R"({"token":"renewed"})"));
  server.enqueue(ScriptedResponse::streamed(200, {okReply(QStringLiteral("second time"))}));
  keyring().holdAnswers();
  BrainStream stream = RelayProvider(QString(), 4096).stream(QStringLiteral("Q"), QString());
  bool eventLoopRan = false;
  QTimer::singleShot(0, [&eventLoopRan] { eventLoopRan = true; });
  for (int i = 0; i < 50 && !eventLoopRan; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(eventLoopRan);
  EXPECT_TRUE(server.requests().isEmpty()) << "a request went out before the keyring gave the token";

  keyring().releaseAnswers();
  const auto reply = collect(std::move(stream));
  ASSERT_FALSE(reply.error);
  EXPECT_EQ(reply.text(), QStringLiteral("second time"));
  ASSERT_EQ(server.requests().size(), 3);
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer stale");
  EXPECT_EQ(server.requests()[2].header("authorization"), "Bearer renewed");
  EXPECT_EQ(loadAPIKey(QStringLiteral("relay-token")), QStringLiteral("renewed"));
}

TEST_F(RelayProviderTest, ASecondUnauthorizedEndsTheReply) {
  storeToken(QStringLiteral("stale"));
  server.enqueue(ScriptedResponse::fixed(401, "{}"));
  server.enqueue(ScriptedResponse::fixed(200, R"({"token":"renewed"})"));
  server.enqueue(ScriptedResponse::fixed(401, "{}"));
  const auto reply = collect(RelayProvider(QString(), 4096).stream(QStringLiteral("Q"), QString()));
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->code, 401);
  EXPECT_EQ(reply.error->description(), QStringLiteral("Tavlin AI didn't accept your API key. Check it in Settings."));
  EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(RelayProviderTest, TheRelaysOwnErrorAnswers) {
  struct Case {
    int status;
    QByteArray body;
    QString domain;
    QString message;
    bool retryable;
    bool opensSettings;
  };
  const std::vector<Case> cases = {
      {403, R"({"error":{"type":"region_blocked"}})", "TavlinCloud",
       "Tavlin AI isn't available in your country. Pick a model in Settings.", false, true},
      {409, R"({"error":{"type":"conflict","message":"Try later."}})", "TavlinCloud", "Try later.", false, false},
      {503, R"({"error":{"message":"Upstream down."}})", "TavlinCloud", "Upstream down.", true, false},
      {500, R"({"error":{"message":"Upstream down."}})", "TavlinCloud", "Upstream down.", false, false},
      {429, "slow down", "Tavlin AI", "Tavlin AI is busy right now. Try again in a moment.", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    storeToken(QStringLiteral("tok"));
    server.enqueue(ScriptedResponse::fixed(c.status, c.body));
    const auto reply = collect(RelayProvider(QString(), 4096).stream(QStringLiteral("Q"), QString()));
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(reply.error->domain, c.domain);
    EXPECT_EQ(reply.error->code, c.status);
    EXPECT_EQ(reply.error->description(), c.message);
    EXPECT_EQ(isRetryableBrainError(*reply.error), c.retryable);
    EXPECT_EQ(brainErrorOpensSettings(*reply.error), c.opensSettings);
  }
}

TEST_F(RelayProviderTest, ARecipientChangeAsksTheUser) {
  storeToken(QStringLiteral("tok"));
  server.enqueue(ScriptedResponse::fixed(409, R"({"error":{"type":"recipient_changed","recipient":"acme/m2"}})"));
  const auto reply = collect(RelayProvider(QString(), 4096).stream(QStringLiteral("Q"), QString()));
  ASSERT_TRUE(reply.error);
  ASSERT_TRUE(reply.error->recipientChange);
  EXPECT_EQ(reply.error->recipientChange->recipient, QStringLiteral("acme/m2"));
  EXPECT_EQ(reply.error->recipientChange->name, QStringLiteral("acme/m2"));
  EXPECT_EQ(reply.error->description(), QStringLiteral("Tavlin AI now sends notes to acme/m2. Allow it to continue."));
}

TEST_F(RelayProviderTest, StreamErrorsAreClassifiedByTheirPayload) {
  struct Case {
    QByteArray event;
    QString message;
    bool retryable;
    QString errorClass;
  };
  const std::vector<Case> cases = {
      {R"({"type":"error","error":{"type":"overloaded_error","message":"Busy."}})", "Busy.", true, "stream_broken"},
      {R"({"type":"message_delta","delta":{"stop_reason":"refusal"}})", "The model declined to answer this request.",
       false, "refusal"},
  };
  for (const Case& c : cases) {
    storeToken(QStringLiteral("tok"));
    server.enqueue(ScriptedResponse::streamed(200, {test::textDeltaEvent(QStringLiteral("a")), test::sseEvent(c.event)}));
    const auto reply = collect(RelayProvider(QString(), 4096).stream(QStringLiteral("Q"), QString()));
    EXPECT_EQ(reply.text(), QStringLiteral("a"));
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(reply.error->domain, QStringLiteral("TavlinCloud"));
    EXPECT_EQ(reply.error->code, -2);
    EXPECT_EQ(reply.error->description(), c.message);
    EXPECT_EQ(isRetryableBrainError(*reply.error), c.retryable);
    EXPECT_EQ(brainErrorClass(*reply.error), c.errorClass);
  }
}

TEST_F(RelayProviderTest, AnUnfinishedReplyIsRetryableAndAPendingStopStillCounts) {
  storeToken(QStringLiteral("tok"));
  server.enqueue(ScriptedResponse::streamed(200, {test::textDeltaEvent(QStringLiteral("cut off"))}));
  const auto cut = collect(RelayProvider(QString(), 4096).stream(QStringLiteral("Q"), QString()));
  ASSERT_TRUE(cut.error);
  EXPECT_EQ(cut.error->description(), QStringLiteral("Tavlin AI couldn't finish. Try again."));
  EXPECT_TRUE(isRetryableBrainError(*cut.error));

  server.enqueue(ScriptedResponse::streamed(
      200, {"data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":\"text_delta\",\"text\":\"x\"}}\n"
            "data: [DONE]\n"
            "data: {\"type\":\n"
            "data: \"message_stop\"}"}));
  const auto pending = collect(RelayProvider(QString(), 4096).stream(QStringLiteral("Q"), QString()));
  EXPECT_FALSE(pending.error);
  EXPECT_EQ(pending.text(), QStringLiteral("x"));
}

TEST_F(RelayProviderTest, ThreeRequestsWithoutATokenShareOneRegistration) {
  server.setFallback([](const test::RecordedRequest& request) {
    if (request.path.endsWith("/register")) return ScriptedResponse::fixed(200, R"({"token":"shared"})");
    return ScriptedResponse::streamed(200, {test::textDeltaEvent(QStringLiteral("ok")) + test::messageStopEvent()});
  });
  RelayProvider provider(QString(), 4096);
  BrainStream a = provider.stream(QStringLiteral("1"), QString());
  BrainStream b = provider.stream(QStringLiteral("2"), QString());
  BrainStream c = provider.stream(QStringLiteral("3"), QString());
  EXPECT_FALSE(collect(a).error);
  EXPECT_FALSE(collect(b).error);
  EXPECT_FALSE(collect(c).error);
  int registrations = 0;
  for (const auto& request : server.requests()) {
    if (request.path.endsWith("/register"))
      ++registrations;
    else
      EXPECT_EQ(request.header("authorization"), "Bearer shared");
  }
  EXPECT_EQ(registrations, 1);
  EXPECT_EQ(server.requests().size(), 4);
}

TEST_F(RelayProviderTest, ATokenTheKeyringRefusesServesThisRun) {
  keyring().failWrites(SecretStatus::Denied);
  server.enqueue(ScriptedResponse::fixed(200, R"({"token":"only-in-memory"})"));
  const auto first = collect(RelayProvider(QString(), 4096).stream(QStringLiteral("Q"), QString()));
  ASSERT_TRUE(first.error);
  EXPECT_EQ(first.error->code, -4);
  EXPECT_EQ(brainErrorClass(*first.error), QStringLiteral("keychain"));
  EXPECT_EQ(first.error->description(), QStringLiteral("Couldn't use your keychain. Unlock it and try again."));

  server.enqueue(ScriptedResponse::streamed(200, {okReply(QStringLiteral("works"))}));
  const auto second = collect(RelayProvider(QString(), 4096).stream(QStringLiteral("Q"), QString()));
  EXPECT_FALSE(second.error);
  EXPECT_EQ(server.requests().size(), 2);
  EXPECT_EQ(server.requests()[1].header("authorization"), "Bearer only-in-memory");
}

TEST_F(RelayProviderTest, RegistrationRefusals) {
  struct Case {
    int status;
    QByteArray body;
    int code;
    QString message;
  };
  const std::vector<Case> cases = {
      {503, R"({"message":"Registration paused."})", 503, "Registration paused."},
      {503, "<html>", -3, "Couldn't reach Tavlin AI. Check your connection and try again."},
      {201, R"({"token":"ignored"})", -3, "Couldn't reach Tavlin AI. Check your connection and try again."},
      {200, R"({"token":""})", -3, "Couldn't reach Tavlin AI. Check your connection and try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    server.enqueue(ScriptedResponse::fixed(c.status, c.body));
    const auto result = test::awaitTask(RelayCredential::resolvePin());
    ASSERT_TRUE(result);
    const auto* error = std::get_if<BrainError>(&*result);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain, QStringLiteral("TavlinCloud"));
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->description(), c.message);
  }
  EXPECT_FALSE(RelayCredential::storedToken());
}

TEST_F(RelayProviderTest, ForgettingAnotherTokenKeepsTheStoredOne) {
  storeToken(QStringLiteral("current"));
  RelayCredential::forgetToken(QStringLiteral("older"));
  EXPECT_EQ(RelayCredential::storedToken(), QStringLiteral("current"));
  RelayCredential::forgetToken(QStringLiteral("current"));
  EXPECT_FALSE(RelayCredential::storedToken());
}

TEST_F(RelayProviderTest, AnItemOfBlanksLeadsToARegistration) {
  keyring().plant(QStringLiteral("Brevio-relay-token"), "   ");
  server.enqueue(ScriptedResponse::fixed(200, R"({"token":"new"})"));
  const auto result = test::awaitTask(RelayCredential::resolvePin());
  ASSERT_TRUE(result);
  EXPECT_EQ(std::get<QString>(*result), QStringLiteral("new"));
}

TEST_F(RelayProviderTest, AnOfflineRelayIsUnreachable) {
  defaults().set(QStringLiteral("relayBaseURL"), QStringLiteral("http://127.0.0.1:9/"));
  const auto reply = collect(RelayProvider(QString(), 4096).stream(QStringLiteral("Q"), QString()));
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->description(), QStringLiteral("Couldn't reach Tavlin AI. Check your connection and try again."));
}

TEST_F(RelayProviderTest, WithoutAnAddressNothingIsSentAnywhere) {
  storeToken(QStringLiteral("tok"));
  defaults().set(QStringLiteral("relayBaseURL"), QString());
  const auto reply = collect(RelayProvider(QString(), 4096).stream(QStringLiteral("Q"), QString()));
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->description(), QStringLiteral("No relay address is set. Pick a model in Settings."));
  const auto registered = test::awaitTask(RelayCredential::registerInstall());
  ASSERT_TRUE(registered);
  ASSERT_TRUE(std::holds_alternative<BrainError>(*registered));
  EXPECT_TRUE(server.requests().isEmpty());
}

}  // namespace
}  // namespace brevio
