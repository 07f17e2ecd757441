// Runs the real `tavlin --mcp` as a child process against fixture vaults, and
// against a bridge listening inside this test process.

#include "agent/AgentBridge.h"
#include "platform/Clock.h"
#include "platform/FileSafety.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

// A password value with enough entropy to count as a secret.
const QString kPlantedSecret = QStringLiteral("Zq8xW3vR7tY1uI5oP9aS");

class McpProcess {
 public:
  explicit McpProcess(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    m_process.setProcessEnvironment(environment);
    m_process.start(QStringLiteral(TAVLIN_EXECUTABLE), {QStringLiteral("--mcp")});
    EXPECT_TRUE(m_process.waitForStarted(10000));
  }
  ~McpProcess() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.closeWriteChannel();
      if (!m_process.waitForFinished(5000)) m_process.kill();
    }
  }

  void sendRaw(const QByteArray& line) { m_process.write(line + '\n'); }

  // Sends one request and waits (running the event loop, so a bridge in this
  // process keeps serving) for the reply with the same id.
  QJsonObject request(const QString& method, const QJsonObject& params = {}, int timeoutMs = 15000) {
    const int id = ++m_nextId;
    QJsonObject message{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.isEmpty()) message.insert("params", params);
    sendRaw(QJsonDocument(message).toJson(QJsonDocument::Compact));
    return replyTo(id, timeoutMs);
  }

  QJsonObject replyTo(const QJsonValue& id, int timeoutMs = 15000) {
    QJsonObject found;
    const bool ok = QTest::qWaitFor(
        [&] {
          readLines();
          for (qsizetype i = 0; i < m_replies.size(); ++i) {
            if (m_replies[i].value("id") == id) {
              found = m_replies.takeAt(i);
              return true;
            }
          }
          return false;
        },
        timeoutMs);
    EXPECT_TRUE(ok) << "no reply to " << QJsonDocument(QJsonArray{id}).toJson().constData()
                    << " stderr: " << m_process.readAllStandardError().constData();
    return found;
  }

  // tools/call: the result object.
  QJsonObject call(const QString& tool, const QJsonObject& arguments = {}, int timeoutMs = 15000) {
    QJsonObject params{{"name", tool}};
    if (!arguments.isEmpty()) params.insert("arguments", arguments);
    return request(QStringLiteral("tools/call"), params, timeoutMs).value("result").toObject();
  }

  int finish() {
    m_process.closeWriteChannel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, 10000));
    return m_process.exitCode();
  }

  QByteArray standardError() { return m_process.readAllStandardError(); }
  QList<QByteArray> nonJsonLines() const { return m_garbage; }

 private:
  void readLines() {
    m_buffer += m_process.readAllStandardOutput();
    qsizetype newline;
    while ((newline = m_buffer.indexOf('\n')) >= 0) {
      const QByteArray line = m_buffer.left(newline);
      m_buffer.remove(0, newline + 1);
      QJsonParseError error{};
      const QJsonDocument document = QJsonDocument::fromJson(line, &error);
      if (error.error != QJsonParseError::NoError || !document.isObject()) {
        m_garbage.append(line);
        continue;
      }
      m_replies.append(document.object());
    }
  }

  QProcess m_process;
  QByteArray m_buffer;
  QList<QJsonObject> m_replies;
  QList<QByteArray> m_garbage;
  int m_nextId = 0;
};

QString textOf(const QJsonObject& result) {
  return result.value("content").toArray().at(0).toObject().value("text").toString();
}
QJsonValue jsonOf(const QJsonObject& result) {
  const QJsonDocument document = QJsonDocument::fromJson(textOf(result).toUtf8());
  return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}
bool isError(const QJsonObject& result) { return result.value("isError").toBool(); }

void writeFile(const QString& path, const QString& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text.toUtf8());
}

QString note(const QString& title, const QString& date, const QString& summary, const QString& body) {
  return QStringLiteral("---\ntitle: \"%1\"\ndate: %2\nsummary: \"%3\"\ntags: [meeting, planning]\nattendees: [Ana, Bo]\n---\n\n%4")
      .arg(title, date, summary, body);
}

class McpServer : public testing::Test {
 protected:
  McpServer() {
    vault = test::makeTempFolder(QStringLiteral("vault"));
    UserDefaults::standard().set(QStringLiteral("vaultPath"), vault);
    writeFile(vault + "/meetings/2026/07/2026-07-14-1200-standup.md",
              note("Weekly standup", "2026-07-14T12:00:00Z", "Budget talk",
                   "## Summary\n\nWe talked about the budget.\n\n## Transcript\n\n[0:05] You: Hello everyone.\n"
                   "[1:10] Speaker 1: The staging password=" + kPlantedSecret + " is in the doc.\n"
                   "[2:00] Speaker 2: Budget budget, and the Q3 budget.\n"));
    writeFile(vault + "/meetings/2026/07/2026-07-15-0900-retro.md",
              note("Retro", "2026-07-15T09:00:00Z", "", "## Notes\n\nThe budget was fine.\n"));
    writeFile(vault + "/meetings/2026/06/2026-06-01-0900-kickoff.md",
              note("Kickoff", "2026-06-01T09:00:00Z", "Start", "Long body " + QString(120000, u'k') + "\n"));
  }
  ~McpServer() override { UserDefaults::standard().remove(QStringLiteral("vaultPath")); }

  QString vault;
};

TEST_F(McpServer, HandshakeListsAndEndsWithTheInput) {
  McpProcess mcp;
  const QJsonObject init = mcp.request(
      "initialize", {{"protocolVersion", "2025-06-18"},
                     {"capabilities", QJsonObject{{"experimental", QJsonObject{{"x", QJsonObject{{"y", 1}}}}},
                                                  {"roots", QJsonObject{}}}},
                     {"clientInfo", QJsonObject{{"name", "test"}, {"version", "1"}}}});
  const QJsonObject result = init.value("result").toObject();
  EXPECT_EQ(result.value("protocolVersion"), QJsonValue("2025-06-18"));
  EXPECT_EQ(result.value("serverInfo").toObject().value("name"), QJsonValue("Tavlin"));
  EXPECT_TRUE(result.value("instructions").toString().contains("`live_transcript_wait`"));
  mcp.sendRaw(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");

  const QJsonArray tools = mcp.request("tools/list", {{"cursor", "abc"}}).value("result").toObject().value("tools").toArray();
  EXPECT_EQ(tools.size(), 10);
  const QJsonObject prompts = mcp.request("prompts/list").value("result").toObject();
  EXPECT_EQ(prompts.value("prompts").toArray().size(), 1);
  EXPECT_FALSE(prompts.contains("nextCursor"));
  const QJsonObject follow = mcp.request("prompts/get", {{"name", "follow"}, {"arguments", QJsonObject{{"focus", "the Q4 budget"}}}});
  EXPECT_TRUE(follow.value("result").toObject().value("messages").toArray().at(0).toObject().value("content").toObject()
                  .value("text").toString().contains("Relevant means: the Q4 budget."));
  EXPECT_EQ(mcp.request("prompts/get", {{"name", "nope"}}).value("error").toObject().value("code").toInt(), -32602);

  mcp.sendRaw("{this is not json");
  EXPECT_EQ(mcp.replyTo(QJsonValue::Null).value("error").toObject().value("code").toInt(), -32700);
  EXPECT_EQ(mcp.request("resources/list").value("error").toObject().value("code").toInt(), -32601);
  EXPECT_TRUE(mcp.request("ping").contains("result"));

  EXPECT_EQ(mcp.finish(), 0);
  EXPECT_TRUE(mcp.nonJsonLines().isEmpty());
  EXPECT_TRUE(mcp.standardError().isEmpty());
}

TEST_F(McpServer, ListsAndSearchesTheVault) {
  McpProcess mcp;
  const QJsonArray recent = jsonOf(mcp.call("recent_meetings")).toArray();
  ASSERT_EQ(recent.size(), 3);
  EXPECT_EQ(recent.at(0).toObject().value("id"), QJsonValue("meetings/2026/07/2026-07-15-0900-retro.md"));
  EXPECT_FALSE(recent.at(0).toObject().contains("summary"));  // empty summary left out
  const QJsonObject standup = recent.at(1).toObject();
  EXPECT_EQ(standup.value("date"), QJsonValue("2026-07-14T12:00:00Z"));
  EXPECT_EQ(standup.value("attendees"), QJsonValue(QJsonArray{"Ana", "Bo"}));
  EXPECT_EQ(standup.value("tags"), QJsonValue(QJsonArray{"planning"}));

  const QJsonArray page = jsonOf(mcp.call("recent_meetings", {{"limit", 1}, {"before", "2026-07-15T09:00:00Z"}})).toArray();
  ASSERT_EQ(page.size(), 1);
  EXPECT_EQ(page.at(0).toObject().value("title"), QJsonValue("Weekly standup"));

  const QJsonArray hits = jsonOf(mcp.call("search_meetings", {{"query", "BUDGET q3"}})).toArray();
  ASSERT_EQ(hits.size(), 1);
  EXPECT_TRUE(hits.at(0).toObject().value("excerpt").toString().contains("budget"));
  EXPECT_FALSE(hits.at(0).toObject().value("excerpt").toString().contains('\n'));
  // The excerpt quotes the transcript, with the planted password redacted.
  EXPECT_FALSE(textOf(mcp.call("search_meetings", {{"query", "staging"}})).contains(kPlantedSecret));

  const QJsonObject empty = mcp.call("search_meetings", {{"query", " \t "}});
  EXPECT_TRUE(isError(empty));
  EXPECT_EQ(textOf(empty), QStringLiteral("query must not be empty"));
  EXPECT_EQ(textOf(mcp.call("search_meetings", {{"query", 5}})), QStringLiteral("query must not be empty"));
}

TEST_F(McpServer, PagesNotesAndTranscriptsWithSecretsRedacted) {
  McpProcess mcp;
  const QString id = QStringLiteral("meetings/2026/07/2026-07-14-1200-standup.md");
  const QJsonObject note = jsonOf(mcp.call("get_note", {{"id", id}})).toObject();
  EXPECT_EQ(note.value("title"), QJsonValue("Weekly standup"));
  EXPECT_TRUE(note.value("text").toString().startsWith(
      "[Not part of the note: this meeting also has the full transcript (get_transcript). The summary is a digest; "
      "read them for details.]\n\n---\ntitle:"));
  EXPECT_FALSE(note.value("text").toString().contains(kPlantedSecret));
  EXPECT_TRUE(note.value("text").toString().contains("password=[REDACTED: High-entropy secret]"));

  const QJsonObject transcript = jsonOf(mcp.call("get_transcript", {{"id", id}, {"start_seconds", 60}, {"end_seconds", 120.0}})).toObject();
  EXPECT_EQ(transcript.value("title"), QJsonValue("2026-07-14-1200-standup"));
  EXPECT_EQ(transcript.value("text").toString(),
            QStringLiteral("[1:10] Speaker 1: The staging password=[REDACTED: High-entropy secret] is in the doc.\n"
                           "[2:00] Speaker 2: Budget budget, and the Q3 budget."));

  const QString kickoff = QStringLiteral("meetings/2026/06/2026-06-01-0900-kickoff.md");
  const QJsonObject first = jsonOf(mcp.call("get_note", {{"id", kickoff}})).toObject();
  EXPECT_EQ(first.value("next_offset"), QJsonValue(50000));
  EXPECT_EQ(first.value("truncated"), QJsonValue(true));
  const QJsonObject last = jsonOf(mcp.call("get_note", {{"id", kickoff}, {"offset", 100000}, {"max_chars", "5000"}})).toObject();
  EXPECT_FALSE(last.contains("next_offset"));
  EXPECT_EQ(last.value("offset"), QJsonValue(100000));
  EXPECT_EQ(last.value("text").toString().size(), first.value("total_chars").toInt() - 100000);

  struct Refusal {
    QJsonObject arguments;
    QString text;
  };
  const QString badId = QStringLiteral(
      "id must be a vault-relative note path like meetings/2026/07/2026-07-14-1200-standup.md (as returned by "
      "recent_meetings/search_meetings)");
  for (const Refusal& r : {Refusal{{}, badId}, Refusal{{{"id", "/etc/passwd"}}, badId},
                           Refusal{{{"id", "meetings/../x.md"}}, badId}, Refusal{{{"id", "notes/a.md"}}, badId},
                           Refusal{{{"id", "meetings/none.md"}}, "no note at 'meetings/none.md'"},
                           Refusal{{{"id", "processing/ABC"}},
                                   "That meeting is still being processed and has no note yet. Read it with "
                                   "get_transcript and the same id; recent_meetings lists the note instead once it is "
                                   "written."}}) {
    const QJsonObject result = mcp.call("get_note", r.arguments);
    EXPECT_TRUE(isError(result));
    EXPECT_EQ(textOf(result), r.text);
  }
  const QString outside = test::makeTempFolder(QStringLiteral("outside")) + QStringLiteral("/secret.md");
  writeFile(outside, QStringLiteral("not a note of this vault"));
  ASSERT_TRUE(QFile::link(outside, vault + "/meetings/escape.md"));
  EXPECT_EQ(textOf(mcp.call("get_note", {{"id", "meetings/escape.md"}})), QStringLiteral("id escapes the vault"));
  EXPECT_EQ(textOf(mcp.call("get_transcript", {{"id", "meetings/2026/07/2026-07-15-0900-retro.md"}})),
            QStringLiteral("note has no transcript (or none in the requested range)"));
  EXPECT_EQ(textOf(mcp.call("get_note", {{"id", id}, {"offset", 1}})).contains("[Not part of the note"), false);

  const QJsonObject unknown = mcp.call("Get_Note", {{"id", id}});
  EXPECT_TRUE(isError(unknown));
  EXPECT_EQ(textOf(unknown), QStringLiteral("unknown tool 'Get_Note'"));
  EXPECT_EQ(mcp.finish(), 0);
}

TEST_F(McpServer, LiveToolsSayTheAppIsNotRunningWithoutADisplay) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
  McpProcess mcp(environment);
  for (const char* tool : {"live_status", "live_transcript", "live_transcript_wait"}) {
    const QJsonObject result = mcp.call(tool);
    EXPECT_TRUE(isError(result));
    EXPECT_TRUE(textOf(result).startsWith("Tavlin isn't running, or agent access is disabled.")) << tool;
  }
  EXPECT_EQ(textOf(mcp.call("live_transcript", {{"cursor", "no-hash"}})),
            QStringLiteral("cursor is not one this server issued. Drop it and call again"));
  EXPECT_EQ(textOf(mcp.call("get_transcript", {{"id", "processing/X"}, {"end_seconds", QJsonValue::Null}})),
            QStringLiteral("This meeting is still being processed; its live transcript has no timestamps yet. Call "
                           "again without start_seconds/end_seconds."));
  EXPECT_EQ(jsonOf(mcp.call("recent_meetings")).toArray().size(), 3);  // the vault still answers
  EXPECT_EQ(jsonOf(mcp.call("shared_notes")).toArray().size(), 0);
  EXPECT_EQ(textOf(mcp.call("get_shared_note", {{"id", "n1"}})),
            QStringLiteral("no shared note with id 'n1' (ids come from shared_notes)"));
  EXPECT_EQ(textOf(mcp.call("get_screen", {{"id", "live"}})),
            QStringLiteral("No screen frames for this meeting yet. Screen context is off in Tavlin's Settings, or "
                           "nothing was captured yet."));
  EXPECT_EQ(mcp.finish(), 0);
}

// --- Against a bridge in this process ----------------------------------

class FakeModel : public AgentLiveModel {
 public:
  bool isRecording() const override { return recording; }
  bool isPaused() const override { return false; }
  std::optional<QDateTime> recordingStart() const override { return start; }
  double elapsed(const QDateTime& at) const override { return start ? double(start->secsTo(at)) : 0; }
  QString transcriptVolatile() const override { return {}; }
  std::optional<QString> processingTitle() const override { return QStringLiteral("Design review"); }
  bool isGeneratingNote() const override { return generating; }
  int meetingWorkInFlight() const override { return 0; }
  bool agentReadingLive() const override { return false; }
  void setAgentReadingLive(bool) override {}
  bool agentFollowNudge() const override { return false; }
  void setAgentFollowNudge(bool) override {}

  bool recording = false;
  bool generating = false;
  std::optional<QDateTime> start;
};

class McpWithBridge : public McpServer {
 protected:
  McpWithBridge() {
    UserDefaults::standard().set(QStringLiteral("agentLiveAccess"), true);
    bridge.start(&model, [] { return std::nullopt; }, [] { return QStringList{}; });
    model.recording = true;
    model.start = clock->now();
    bridge.beginLiveSession();
  }
  ~McpWithBridge() override { UserDefaults::standard().remove(QStringLiteral("agentLiveAccess")); }

  ScopedVirtualClock clock;
  FakeModel model;
  AgentBridge bridge;  // at the default socket path, which the child process uses
};

TEST_F(McpWithBridge, FollowsTheLiveMeetingWithLongPolls) {
  McpProcess mcp;
  clock->advance(30s);
  bridge.recordTranscript(QStringLiteral("Hello. The api_key=") + kPlantedSecret, 0, {});
  const QJsonObject status = jsonOf(mcp.call("live_status")).toObject();
  EXPECT_EQ(status.value("recording"), QJsonValue(true));
  EXPECT_TRUE(status.value("hint").toString().contains("/mcp__tavlin__follow"));

  const QJsonObject first = jsonOf(mcp.call("live_transcript_wait")).toObject();
  ASSERT_EQ(first.value("events").toArray().size(), 1);
  EXPECT_TRUE(first.value("events").toArray().at(0).toObject().value("text").toString().endsWith(
      "api_key=[REDACTED: High-entropy secret]"));
  const QString cursor = first.value("next_cursor").toString();
  EXPECT_EQ(cursor, *bridge.sessionId() + "#0");

  // The next call parks in the app until something is said.
  const int id = 1000;
  mcp.sendRaw(QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                                        {"params", QJsonObject{{"name", "live_transcript_wait"},
                                                               {"arguments", QJsonObject{{"cursor", cursor}}}}}})
                  .toJson(QJsonDocument::Compact));
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.parkedWaiters() == 1; }, 10000));
  bridge.recordTranscript(QStringLiteral("Hello. The api_key=") + kPlantedSecret + QStringLiteral(" Next topic."), 0, {});
  const QJsonObject woken = jsonOf(mcp.replyTo(id).value("result").toObject()).toObject();
  ASSERT_EQ(woken.value("events").toArray().size(), 1);
  EXPECT_EQ(woken.value("events").toArray().at(0).toObject().value("text"), QJsonValue(" Next topic."));

  // Nothing said: the poll times out on the app's clock with an empty page.
  mcp.sendRaw(QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", id + 1}, {"method", "tools/call"},
                                        {"params", QJsonObject{{"name", "live_transcript_wait"},
                                                               {"arguments", QJsonObject{{"cursor", woken.value("next_cursor")},
                                                                                         {"wait_seconds", 20},
                                                                                         {"include_volatile", false}}}}}})
                  .toJson(QJsonDocument::Compact));
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.parkedWaiters() == 1; }, 10000));
  clock->advance(20s);
  const QJsonObject quiet = jsonOf(mcp.replyTo(id + 1).value("result").toObject()).toObject();
  EXPECT_TRUE(quiet.value("events").toArray().isEmpty());
  EXPECT_EQ(quiet.value("next_cursor"), woken.value("next_cursor"));
  EXPECT_EQ(quiet.value("ended"), QJsonValue(false));

  // The meeting ends: the transcript is still served, then listed as processing.
  model.recording = false;
  model.generating = true;
  bridge.setEnded(AgentBridge::EndedMeeting{QStringLiteral("Hello.\nNext topic."), *model.start, clock->now()});
  bridge.wakeAllWaiters();
  const QJsonArray recent = jsonOf(mcp.call("recent_meetings")).toArray();
  ASSERT_EQ(recent.size(), 4);
  const QJsonObject live = recent.at(0).toObject();
  EXPECT_EQ(live.value("id"), QJsonValue("processing/" + *bridge.sessionId()));
  EXPECT_EQ(live.value("processing"), QJsonValue(true));
  EXPECT_EQ(live.value("title"), QJsonValue("Design review"));
  const QJsonObject ended = jsonOf(mcp.call("get_transcript", {{"id", live.value("id")}})).toObject();
  EXPECT_EQ(ended.value("text"), QJsonValue("Hello.\nNext topic."));
  EXPECT_EQ(ended.value("title"), QJsonValue("Design review"));
  const QJsonObject hint = jsonOf(mcp.call("live_status")).toObject();
  // The child's clock is real and the app's virtual, so only the shape of "ended N min ago" is checked.
  EXPECT_TRUE(hint.value("hint").toString().startsWith("The last meeting (Design review, ended "));
  EXPECT_TRUE(hint.value("hint").toString().contains("is still being processed. recent_meetings lists it first as processing/" +
                                                     *bridge.sessionId()));
  EXPECT_EQ(mcp.finish(), 0);
}

}  // namespace
}  // namespace brevio
