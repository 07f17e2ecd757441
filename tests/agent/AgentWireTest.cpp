// The bridge's wire records, their decoding rules and framing, and the page
// window shared by every paged answer.

#include "agent/AgentWire.h"
#include "agent/PagedTextOut.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

TEST(AgentWire, MinimalRequestDecodesWithEverythingOptionalAbsent) {
  const auto request = decodeAgentRequest(R"({"protocol":1,"method":"live_status","cursor":null,"extra":[1]})");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, QStringLiteral("live_status"));
  EXPECT_FALSE(request->cursor);
  EXPECT_FALSE(request->waitSeconds);
  EXPECT_FALSE(request->includeVolatile);
}

TEST(AgentWire, RequestsMissingOrMistypedRequiredKeysFail) {
  for (const char* body : {R"({"method":"live_status"})", R"({"protocol":1})", R"({"protocol":"1","method":"x"})",
                           R"({"protocol":1.5,"method":"x"})", R"({"protocol":1,"method":"x","max_chars":"9"})",
                           R"({"protocol":1,"method":"x","cursor":{"session":"s"}})", "[]", "{", ""}) {
    EXPECT_FALSE(decodeAgentRequest(body)) << body;
  }
}

TEST(AgentWire, RequestRoundTripsWithSnakeCaseKeys) {
  AgentRequest request;
  request.method = QStringLiteral("live_transcript");
  request.cursor = AgentCursor{QStringLiteral("S#1"), 42};
  request.waitSeconds = 50;
  request.includeVolatile = false;
  request.lookbackSeconds = 300;
  const QByteArray body = *encodeWireBody(request.toJson());
  EXPECT_TRUE(body.contains("\"wait_seconds\":50"));
  EXPECT_TRUE(body.contains("\"include_volatile\":false"));
  EXPECT_FALSE(body.contains("null"));
  EXPECT_EQ(decodeAgentRequest(body), request);
}

TEST(AgentWire, EventWithoutSpeakerOrResetHoldsExactlyFourKeys) {
  AgentTranscriptEvent event{3, 12.5, QStringLiteral("2026-03-02T09:00:00Z"), QStringLiteral("hi"), false, std::nullopt};
  const QJsonObject json = event.toJson();
  EXPECT_EQ(json.keys(), (QStringList{"elapsed", "observed_at", "seq", "text"}));
  event.reset = true;
  event.speaker = QStringLiteral("You");
  EXPECT_EQ(event.toJson().value("reset"), QJsonValue(true));
  EXPECT_EQ(AgentTranscriptEvent::fromJson(event.toJson()), event);
}

TEST(AgentWire, ResponseNeedsAppVersionAndRoundTripsEachAnswer) {
  EXPECT_FALSE(decodeAgentResponse(R"({"protocol":1,"status":{"recording":false,"paused":false,"features":[]}})"));

  AgentResponse response;
  response.appVersion = QStringLiteral("1.2");
  AgentTranscript transcript;
  transcript.sessionId = QStringLiteral("S");
  transcript.asOf = QStringLiteral("2026-03-02T09:00:00Z");
  transcript.cursor = {QStringLiteral("S"), -1};
  transcript.ended = true;
  transcript.speakersProvisional = true;
  transcript.events = {{0, 1.0, transcript.asOf, QStringLiteral("a"), true, QStringLiteral("Speaker 1")}};
  response.transcript = transcript;
  EXPECT_EQ(decodeAgentResponse(*encodeWireBody(response.toJson())), response);

  AgentResponse paged;
  paged.appVersion = QStringLiteral("dev");
  paged.page = pageOf(QStringLiteral("processing/S"), QStringLiteral("T"), QStringLiteral("text"), std::nullopt, 100);
  EXPECT_EQ(decodeAgentResponse(*encodeWireBody(paged.toJson())), paged);

  AgentResponse failed;
  failed.appVersion = QStringLiteral("dev");
  failed.error = AgentError{QStringLiteral("cursor_expired"), QStringLiteral("m"), QStringLiteral("history_dropped")};
  EXPECT_EQ(decodeAgentResponse(*encodeWireBody(failed.toJson())), failed);
}

TEST(AgentWire, NonFiniteNumbersFailTheEncoding) {
  AgentStatus status;
  status.elapsedSeconds = std::nan("");
  AgentResponse response;
  response.appVersion = QStringLiteral("dev");
  response.status = status;
  EXPECT_FALSE(encodeWireBody(response.toJson()));
}

TEST(AgentWire, FramesCarryABigEndianLength) {
  const QByteArray frame = frameBody("{}");
  EXPECT_EQ(frame.left(4), QByteArray("\0\0\0\2", 4));
  EXPECT_EQ(frameBodyLength(frame), 2u);
  EXPECT_EQ(frameBodyLength(QByteArray("\x00\x01\x00\x01", 4)), 65537u);
}

TEST(AgentWire, SocketLivesInTheDataFolder) {
  EXPECT_TRUE(agentSocketPath().endsWith(QStringLiteral("/Brevio/agent/agent.sock")));
  EXPECT_TRUE(agentSocketPath().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
}

struct PageCase {
  const char* name;
  qint64 length;
  std::optional<qint64> offset;
  std::optional<qint64> maxChars;
  qint64 expectedOffset;
  qint64 expectedSize;
  std::optional<qint64> expectedNext;
};

class PageWindow : public testing::TestWithParam<PageCase> {};

TEST_P(PageWindow, CutsByCharacters) {
  const PageCase& c = GetParam();
  const PagedTextOut page = pageOf(QStringLiteral("id"), QStringLiteral("t"), QString(c.length, u'x'), c.offset, c.maxChars);
  EXPECT_EQ(page.offset, c.expectedOffset);
  EXPECT_EQ(page.text.size(), c.expectedSize);
  EXPECT_EQ(page.nextOffset, c.expectedNext);
  EXPECT_EQ(page.truncated, c.expectedNext.has_value());
  EXPECT_EQ(page.totalChars, c.length);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageWindow,
    testing::Values(PageCase{"FirstOfThree", 120000, std::nullopt, std::nullopt, 0, 50000, 50000},
                    PageCase{"LastOfThree", 120000, 100000, std::nullopt, 100000, 20000, std::nullopt},
                    PageCase{"NegativeOffset", 10, -4, std::nullopt, 0, 10, std::nullopt},
                    PageCase{"PastTheEnd", 10, 99, std::nullopt, 10, 0, std::nullopt},
                    PageCase{"SmallMaxRaised", 1000, std::nullopt, 5, 0, 100, 100},
                    PageCase{"HugeMaxLowered", 300000, std::nullopt, 500000, 0, 200000, 200000},
                    PageCase{"Empty", 0, std::nullopt, std::nullopt, 0, 0, std::nullopt}),
    [](const testing::TestParamInfo<PageCase>& param) { return std::string(param.param.name); });

TEST(PageWindow, NeverSplitsACharacter) {
  const QString text = QStringLiteral("🙂").repeated(150);  // two UTF-16 units each
  const PagedTextOut page = pageOf(QStringLiteral("id"), QStringLiteral("t"), text, 1, 100);
  EXPECT_EQ(page.totalChars, 150);
  EXPECT_EQ(page.text, QStringLiteral("🙂").repeated(100));
  EXPECT_EQ(page.nextOffset, 101);
}

}  // namespace
}  // namespace brevio
