// The JSON-RPC layer of the agent server, the transport's capability strip,
// the catalogue and the live tools' formatting of the app's answers.

#include "agent/AgentCatalogue.h"
#include "agent/AgentProtocolServer.h"
#include "agent/LiveTools.h"
#include "agent/StdioTransport.h"
#include "agent/ParkedWait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace brevio {
namespace {

QJsonObject parsed(const QByteArray& line) { return QJsonDocument::fromJson(line).object(); }

class ProtocolServer : public testing::Test {
 protected:
  ProtocolServer()
      : server({QStringLiteral("Tavlin"), QStringLiteral("9.9"), QStringLiteral("Read the notes.")},
               [this](const QByteArray& line) { sent.append(line); }) {}

  QJsonObject only() {
    EXPECT_EQ(sent.size(), 1);
    return sent.isEmpty() ? QJsonObject{} : parsed(sent.takeFirst());
  }

  void initialize() {
    server.receive(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
    sent.clear();
  }

  QList<QByteArray> sent;
  AgentProtocolServer server;
};

TEST_F(ProtocolServer, InitializeNegotiatesTheRevisionAndAnnouncesItself) {
  server.receive(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})");
  QJsonObject result = only().value("result").toObject();
  EXPECT_EQ(result.value("protocolVersion"), QJsonValue("2025-03-26"));
  EXPECT_EQ(result.value("serverInfo").toObject().value("name"), QJsonValue("Tavlin"));
  EXPECT_EQ(result.value("instructions"), QJsonValue("Read the notes."));
  const QJsonObject capabilities = result.value("capabilities").toObject();
  EXPECT_EQ(capabilities.keys(), (QStringList{"prompts", "tools"}));
  EXPECT_EQ(capabilities.value("tools").toObject().value("listChanged"), QJsonValue(false));

  server.receive(R"({"jsonrpc":"2.0","id":"two","method":"initialize","params":{"protocolVersion":"1999-01-01"}})");
  const QJsonObject reply = only();
  EXPECT_EQ(reply.value("id"), QJsonValue("two"));
  EXPECT_EQ(reply.value("result").toObject().value("protocolVersion"), QJsonValue("2025-11-25"));
}

TEST_F(ProtocolServer, MalformedInputGetsJsonRpcErrorsAndNotificationsNoAnswer) {
  struct Case {
    QByteArray message;
    int code;
  };
  for (const Case& c : {Case{"{not json", JsonRpcError::kParseError}, Case{"[1,2]", JsonRpcError::kInvalidRequest},
                        Case{R"({"jsonrpc":"2.0","id":3})", JsonRpcError::kInvalidRequest},
                        Case{R"({"jsonrpc":"2.0","id":4,"method":"nope"})", JsonRpcError::kMethodNotFound},
                        Case{R"({"jsonrpc":"2.0","id":5,"method":"tools/list","params":[1]})", JsonRpcError::kInvalidParams},
                        Case{R"({"jsonrpc":"1.0","id":6,"method":"ping"})", JsonRpcError::kInvalidRequest}}) {
    server.receive(c.message);
    EXPECT_EQ(only().value("error").toObject().value("code").toInt(), c.code) << c.message.constData();
  }
  server.receive(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  server.receive(R"({"jsonrpc":"2.0","id":9,"result":{}})");
  EXPECT_TRUE(sent.isEmpty());
  server.receive(R"({"jsonrpc":"2.0","id":7,"method":"ping"})");
  EXPECT_EQ(only().value("result"), QJsonValue(QJsonObject{}));
}

TEST_F(ProtocolServer, RequestsRunConcurrentlyAndFinishAfterTheLastAnswer) {
  ParkedWait gate;
  server.handle(QStringLiteral("slow"), [&gate](QJsonObject) -> QCoro::Task<JsonRpcOutcome> {
    co_await gate;
    co_return JsonRpcOutcome::success({{"slow", true}});
  });
  server.handle(QStringLiteral("fast"), [](QJsonObject) -> QCoro::Task<JsonRpcOutcome> {
    co_return JsonRpcOutcome::success({{"fast", true}});
  });
  QSignalSpy finished(&server, &AgentProtocolServer::finished);
  initialize();
  server.receive(R"({"jsonrpc":"2.0","id":1,"method":"slow"})");
  server.receive(R"({"jsonrpc":"2.0","id":2,"method":"fast"})");
  server.endOfInput();
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(parsed(sent.takeFirst()).value("id"), QJsonValue(2));
  EXPECT_EQ(finished.count(), 0);
  gate.fire();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }));
  EXPECT_EQ(only().value("id"), QJsonValue(1));
}

TEST_F(ProtocolServer, MethodsWaitForInitializeExceptPing) {
  server.handle(QStringLiteral("fast"), [](QJsonObject) -> QCoro::Task<JsonRpcOutcome> {
    co_return JsonRpcOutcome::success({{"fast", true}});
  });
  server.receive(R"({"jsonrpc":"2.0","id":1,"method":"fast"})");
  EXPECT_EQ(only().value("error").toObject().value("code").toInt(), JsonRpcError::kServerNotInitialized);
  server.receive(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_TRUE(only().contains("result"));
  initialize();
  server.receive(R"({"jsonrpc":"2.0","id":3,"method":"fast"})");
  EXPECT_EQ(only().value("result").toObject().value("fast"), QJsonValue(true));
}

TEST_F(ProtocolServer, IdsGoBackExactlyAsTheyCame) {
  initialize();
  for (const QByteArray& id : {QByteArray("12345678901234567890"), QByteArray("-9007199254740993"), QByteArray("1.50"),
                               QByteArray("\"a\\\"b\""), QByteArray("7")}) {
    server.receive(R"({"jsonrpc":"2.0", "method":"ping", "id": )" + id + "}");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.takeFirst().startsWith("{\"id\":" + id + ",")) << id.constData();
  }
}

TEST_F(ProtocolServer, CancellationStopsTheWorkAndSendsNoAnswer) {
  initialize();
  const std::vector<ParkedWait> gates(3);
  QList<CancellationToken> tokens;
  server.handle(QStringLiteral("slow"),
                AgentProtocolServer::Handler([&](QJsonObject, CancellationToken cancelled) -> QCoro::Task<JsonRpcOutcome> {
                  tokens.append(cancelled);
                  ParkedWait gate = gates[size_t(tokens.size() - 1)];
                  co_await gate;
                  co_return JsonRpcOutcome::success({{"slow", true}});
                }));
  server.receive(R"({"jsonrpc":"2.0","id":12345678901234567891,"method":"slow"})");
  server.receive(R"({"jsonrpc":"2.0","id":"b","method":"slow"})");
  server.receive(R"({"jsonrpc":"2.0","id":3,"method":"slow"})");
  ASSERT_EQ(tokens.size(), 3);
  // Only the request named is cancelled, even when its id has more digits than a double holds.
  server.receive(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":12345678901234567890}})");
  EXPECT_FALSE(tokens[0].isCancelled());
  server.receive(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":12345678901234567891,"reason":"x"}})");
  EXPECT_TRUE(tokens[0].isCancelled());
  EXPECT_FALSE(tokens[1].isCancelled());
  server.receive(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"b"}})");
  EXPECT_TRUE(tokens[1].isCancelled());
  server.cancelAll();  // the client went away
  EXPECT_TRUE(tokens[2].isCancelled());
  for (ParkedWait gate : gates) gate.fire();
  QTest::qWait(20);
  EXPECT_TRUE(sent.isEmpty());
  EXPECT_EQ(server.requestsInFlight(), 0);
}

TEST(StdioTransport, StripsExperimentalOnlyFromInitialize) {
  const QByteArray init =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","clientInfo":{"name":"c"},"capabilities":{"experimental":{"a":{"b":1}},"roots":{"listChanged":true}}}})";
  const QJsonObject stripped = parsed(stripExperimentalCapabilities(init));
  const QJsonObject params = stripped.value("params").toObject();
  EXPECT_EQ(params.value("capabilities").toObject().keys(), QStringList{"roots"});
  EXPECT_EQ(params.value("protocolVersion"), QJsonValue("2025-06-18"));
  EXPECT_EQ(stripped.value("id"), QJsonValue(1));

  const QByteArray onlyNull =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{"experimental":null}}})";
  EXPECT_EQ(parsed(stripExperimentalCapabilities(onlyNull)).value("params").toObject().value("capabilities"),
            QJsonValue(QJsonObject{}));

  for (const QByteArray& unchanged :
       {QByteArray(R"({"jsonrpc":"2.0", "id":1,"method":"initialize","params":{"clientInfo":{"name":"\"experimental\""},"capabilities":{}}})"),
        QByteArray(R"({"jsonrpc":"2.0", "id":2,"method":"tools/call","params":{"arguments":{"q":"\"experimental\""}}})"),
        QByteArray(R"({"method":"initialize", "params":{"capabilities":"\"experimental\""}})"),
        QByteArray(R"(["experimental"])"), QByteArray(R"({"experimental": )")}) {
    EXPECT_EQ(stripExperimentalCapabilities(unchanged), unchanged);
  }
}

TEST(StdioTransport, DeliversLinesAndEndsAtTheEndOfInput) {
  int input[2];
  int output[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(output), 0);
  StdioTransport transport(input[0], output[1]);
  QSignalSpy received(&transport, &StdioTransport::messageReceived);
  QSignalSpy closed(&transport, &StdioTransport::closed);
  ASSERT_TRUE(transport.start());
  const QByteArray bytes = "{\"a\":1}\r\n{\"b\":2}\n{\"c\"";
  ASSERT_EQ(::write(input[1], bytes.constData(), bytes.size()), bytes.size());
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 2; }));
  ASSERT_EQ(::write(input[1], ":3}", 3), 3);
  ::close(input[1]);
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }));
  ASSERT_EQ(received.count(), 3);
  EXPECT_EQ(received.at(0).at(0).toByteArray(), QByteArray("{\"a\":1}"));
  EXPECT_EQ(received.at(2).at(0).toByteArray(), QByteArray("{\"c\":3}"));

  transport.send("{\"ok\":true}");
  char buffer[64] = {};
  const ssize_t got = ::read(output[0], buffer, sizeof buffer);
  EXPECT_EQ(QByteArray(buffer, int(got)), QByteArray("{\"ok\":true}\n"));
  ::close(input[0]);
  ::close(output[0]);
  ::close(output[1]);
}

TEST(StdioTransport, AClientGoneFromTheOutputIsAFailedWriteAndTheProcessKeepsItsSignals) {
  struct sigaction before {};
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ASSERT_EQ(::sigaction(SIGPIPE, &standard, &before), 0);
  int input[2];
  int output[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(output), 0);
  {
    StdioTransport transport(input[0], output[1]);
    ASSERT_TRUE(transport.start());
    ::close(output[0]);
    // With SIGPIPE as a process has it by default, this would end the test.
    transport.send("{\"ok\":true}");
    EXPECT_TRUE(transport.outputClosed());
    struct sigaction now {};
    ::sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  }
  for (const int descriptor : {input[0], input[1], output[1]}) ::close(descriptor);
  ::sigaction(SIGPIPE, &before, nullptr);
}

TEST(Catalogue, ListsTenToolsInOrderWithTheirSchemas) {
  const QJsonArray tools = agentToolsJson();
  QStringList names;
  QStringList withRequired;
  for (const QJsonValue& tool : tools) {
    const QJsonObject object = tool.toObject();
    names.append(object.value("name").toString());
    const QJsonObject schema = object.value("inputSchema").toObject();
    EXPECT_EQ(schema.value("type"), QJsonValue("object"));
    if (schema.contains("required")) withRequired.append(object.value("name").toString());
  }
  EXPECT_EQ(names, (QStringList{"recent_meetings", "search_meetings", "get_note", "get_transcript", "live_status",
                                "live_transcript", "live_transcript_wait", "shared_notes", "get_shared_note",
                                "get_screen"}));
  EXPECT_EQ(withRequired, (QStringList{"search_meetings", "get_note", "get_transcript", "get_shared_note", "get_screen"}));
  const auto schemaOf = [&](int index) { return tools.at(index).toObject().value("inputSchema").toObject(); };
  EXPECT_EQ(schemaOf(1).value("required"), QJsonValue(QJsonArray{"query"}));
  EXPECT_EQ(schemaOf(4).value("properties"), QJsonValue(QJsonObject{}));
  EXPECT_EQ(schemaOf(3).value("properties").toObject().value("offset"), QJsonValue(QJsonObject{{"type", "integer"}}));
  EXPECT_TRUE(schemaOf(2).value("properties").toObject().value("offset").toObject().contains("description"));

  const QJsonArray prompts = agentPromptsJson();
  ASSERT_EQ(prompts.size(), 1);
  EXPECT_EQ(prompts.at(0).toObject().value("arguments").toArray().at(0).toObject().value("required"), QJsonValue(false));
}

TEST(Catalogue, NumberArgumentsWidenIntegersAndIgnoreOtherKinds) {
  const QJsonObject arguments = QJsonDocument::fromJson(R"({"a":90,"b":90.0,"c":"90","d":null,"e":90.5})").object();
  EXPECT_EQ(numberArgument("a", arguments), 90.0);
  EXPECT_EQ(numberArgument("b", arguments), 90.0);
  EXPECT_EQ(numberArgument("c", arguments), std::nullopt);
  EXPECT_EQ(numberArgument("d", arguments), std::nullopt);
  EXPECT_EQ(numberArgument("e", arguments), 90.5);
  EXPECT_EQ(numberArgument("missing", arguments), std::nullopt);
}

TEST(Catalogue, ScreenImagesBecomeBase64Items) {
  const QJsonArray items = screenImageContents({QByteArray("\xff\xd8\xff", 3), QByteArray("ab")});
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items.at(0).toObject().value("data"), QJsonValue("/9j/"));
  EXPECT_EQ(items.at(1).toObject().value("data"), QJsonValue("YWI="));
  EXPECT_EQ(items.at(1).toObject().value("mimeType"), QJsonValue("image/jpeg"));
}

// --- Live tools ---------------------------------------------------------

const QDateTime kNow(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);

AgentResponse withError(const QString& code, const QString& message, std::optional<QString> reason = std::nullopt) {
  AgentResponse response;
  response.appVersion = QStringLiteral("dev");
  response.error = AgentError{code, message, std::move(reason)};
  return response;
}

TEST(LiveTools, FailuresAndErrorAnswersBecomeErrorTexts) {
  using AgentBridgeClient::ClientError;
  AgentToolResult result = LiveTools::formatAnswer(ClientError::unavailable, kNow);
  EXPECT_TRUE(result.isError);
  EXPECT_TRUE(result.text().startsWith(QStringLiteral("Tavlin isn't running, or agent access is disabled.")));
  EXPECT_EQ(LiveTools::formatAnswer(ClientError::malformed, kNow).text(), QStringLiteral("bridge error: malformed"));
  EXPECT_EQ(LiveTools::formatAnswer(withError("busy", "M."), kNow).text(),
            QStringLiteral("M. Wait a second, then call this tool again with the same cursor."));
  EXPECT_EQ(LiveTools::formatAnswer(withError("protocol_mismatch", "M."), kNow).text(), QStringLiteral("M. (protocol_mismatch)"));
  EXPECT_EQ(LiveTools::formatAnswer(withError("cursor_expired", "M.", "history_dropped"), kNow).text(),
            QStringLiteral("M. (cursor_expired: history_dropped)"));
  AgentResponse empty;
  empty.appVersion = QStringLiteral("dev");
  EXPECT_EQ(LiveTools::formatAnswer(empty, kNow).text(), QStringLiteral("empty response from the app bridge"));

  AgentResponse both = withError("no_active_meeting", "Gone.");
  both.transcript = AgentTranscript{};
  EXPECT_TRUE(LiveTools::formatAnswer(both, kNow).isError);
}

TEST(LiveTools, TranscriptAnswersCarryTheCursorTokenTwiceAndAnEndedFlag) {
  AgentResponse response;
  response.appVersion = QStringLiteral("dev");
  AgentTranscript transcript;
  transcript.sessionId = QStringLiteral("s1");
  transcript.cursor = {QStringLiteral("s1"), 42};
  response.transcript = transcript;
  const AgentToolResult result = LiveTools::formatAnswer(response, kNow);
  ASSERT_FALSE(result.isError);
  const QJsonObject object = parsed(result.text().toUtf8());
  EXPECT_EQ(object.value("cursor"), QJsonValue("s1#42"));
  EXPECT_EQ(object.value("next_cursor"), QJsonValue("s1#42"));
  EXPECT_EQ(object.value("ended"), QJsonValue(false));
  EXPECT_FALSE(result.toJson().contains("isError"));
}

TEST(LiveTools, CursorTokensSplitAtTheLastHash) {
  EXPECT_EQ(LiveTools::cursorFromToken("a#b#12"), (AgentCursor{"a#b", 12}));
  EXPECT_EQ(LiveTools::cursorFromToken("#-1"), (AgentCursor{"", -1}));
  for (const char* bad : {"abc", "abc#", "abc#1x", "abc# 1", "abc#99999999999999999999"})
    EXPECT_FALSE(LiveTools::cursorFromToken(bad)) << bad;
  EXPECT_EQ(LiveTools::cursorToken({"S", 7}), QStringLiteral("S#7"));
}

TEST(LiveTools, StatusHintsNameTheNextStep) {
  AgentStatus recording;
  recording.recording = true;
  EXPECT_TRUE(LiveTools::liveStatusHint(recording, kNow).contains("/mcp__tavlin__follow"));

  AgentStatus idle;
  EXPECT_EQ(LiveTools::liveStatusHint(idle, kNow), QStringLiteral("No live meeting. recent_meetings lists the latest notes."));

  AgentStatus done;
  done.lastMeeting = AgentLastMeeting{QStringLiteral("Standup"), isoDateText(kNow.addSecs(-90)), 10, false, "s1", {}};
  EXPECT_EQ(LiveTools::liveStatusHint(done, kNow),
            QStringLiteral("No live meeting. The last one (Standup, ended 1 min ago) should be in recent_meetings; read "
                           "it with get_note or get_transcript."));

  AgentStatus processing;
  processing.lastMeeting = AgentLastMeeting{std::nullopt, QStringLiteral("yesterday"), 1200.2, true, "s1", {}};
  const QString hint = LiveTools::liveStatusHint(processing, kNow);
  EXPECT_TRUE(hint.startsWith(QStringLiteral("The last meeting (untitled) is still being processed.")));
  EXPECT_TRUE(hint.contains(QStringLiteral("processing/s1;")));
  EXPECT_TRUE(hint.contains(QStringLiteral("(lookback_seconds: 1201).")));
  processing.lastMeeting->sessionId.reset();
  EXPECT_TRUE(LiveTools::liveStatusHint(processing, kNow).contains(QStringLiteral("processing/<session_id>;")));
}

TEST(LiveTools, FollowPromptTakesATrimmedFocus) {
  const QString plain = LiveTools::followPromptText(std::nullopt);
  EXPECT_TRUE(plain.contains(QStringLiteral("Relevant means: a question addressed to me")));
  const JsonRpcOutcome blank = LiveTools::getAgentPrompt("follow", {{"focus", " \n "}});
  const QString blankText =
      blank.result.value("messages").toArray().at(0).toObject().value("content").toObject().value("text").toString();
  EXPECT_EQ(blankText, plain);

  const JsonRpcOutcome focused = LiveTools::getAgentPrompt("follow", {{"focus", " the budget "}});
  const QJsonObject message = focused.result.value("messages").toArray().at(0).toObject();
  EXPECT_EQ(message.value("role"), QJsonValue("user"));
  const QString text = message.value("content").toObject().value("text").toString();
  EXPECT_TRUE(text.contains(QStringLiteral("relevant to me? Relevant means: the budget. Small talk never is.")));
  EXPECT_TRUE(text.endsWith(QStringLiteral("saying \"stop following\".")));
  EXPECT_EQ(focused.result.value("description"), QJsonValue("Follow the live meeting"));

  const JsonRpcOutcome unknown = LiveTools::getAgentPrompt("Follow", {});
  ASSERT_TRUE(unknown.error);
  EXPECT_EQ(unknown.error->code, JsonRpcError::kInvalidParams);
  EXPECT_EQ(unknown.error->message, QStringLiteral("unknown prompt 'Follow'"));
}

}  // namespace
}  // namespace brevio
