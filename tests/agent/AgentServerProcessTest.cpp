// Runs the real `tavlin --mcp` as a child process against fixture vaults, and
// against a bridge listening inside this test process.

#include "agent/AgentBridge.h"
#include "platform/core/Clock.h"
#include "platform/core/FileSafety.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

// A password value with enough entropy to count as a secret.
const QString kPlantedSecret = QStringLiteral("Zq8xW3vR7tY1uI5oP9aS");

class McpProcess {
 public:
  enum class Start { initialized, bare };

  explicit McpProcess(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                      Start start = Start::initialized) {
    m_process.setProcessEnvironment(environment);
    m_process.start(QStringLiteral(TAVLIN_EXECUTABLE), {QStringLiteral("--mcp")});
    EXPECT_TRUE(m_process.waitForStarted(10000));
    if (start == Start::initialized) {
      EXPECT_TRUE(request("initialize", {{"protocolVersion", "2025-06-18"}}).contains("result"));
      sendRaw(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    }
  }
  explicit McpProcess(Start start) : McpProcess(QProcessEnvironment::systemEnvironment(), start) {}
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

  // The first line written to standard output that contains `needle`.
  QByteArray rawLineContaining(const QByteArray& needle, int timeoutMs = 15000) {
    QByteArray found;
    const bool seen = QTest::qWaitFor(
        [&] {
          readLines();
          for (const QByteArray& line : std::as_const(m_rawLines)) {
            if (line.contains(needle)) found = line;
          }
          return !found.isEmpty();
        },
        timeoutMs);
    EXPECT_TRUE(seen) << "no line with " << needle.constData();
    return found;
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
      m_rawLines.append(line);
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
  QList<QByteArray> m_rawLines;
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
  McpProcess mcp(McpProcess::Start::bare);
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

// --- A hostile vault and a hostile client ------------------------------

void writeBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

QJsonObject entryWithId(const QJsonArray& entries, const QString& id) {
  for (const QJsonValue& entry : entries)
    if (entry.toObject().value("id").toString() == id) return entry.toObject();
  ADD_FAILURE() << "no entry " << id.toStdString();
  return {};
}

TEST_F(McpServer, NonRegularNoteFilesNeitherBlockNorAreServed) {
  const QString pipeId = QStringLiteral("meetings/2026/07/2026-07-16-0900-pipe.md");
  ASSERT_EQ(::mkfifo(QFile::encodeName(vault + u'/' + pipeId).constData(), 0600), 0);
  McpProcess mcp;
  for (int round = 0; round < 10; ++round)  // more calls than there are worker threads
    ASSERT_EQ(jsonOf(mcp.call("recent_meetings", {}, 5000)).toArray().size(), 3);
  EXPECT_EQ(jsonOf(mcp.call("search_meetings", {{"query", "budget"}}, 5000)).toArray().size(), 2);
  EXPECT_EQ(textOf(mcp.call("get_note", {{"id", pipeId}}, 5000)), "no note at '" + pipeId + "'");
  EXPECT_EQ(jsonOf(mcp.call("get_note", {{"id", "meetings/2026/07/2026-07-15-0900-retro.md"}}, 5000))
                .toObject()
                .value("title"),
            QJsonValue("Retro"));
  EXPECT_EQ(mcp.finish(), 0);
}

TEST_F(McpServer, BoundsNoteSizesFrontMatterValuesAndQueries) {
  const QString longId = QStringLiteral("meetings/2026/05/2026-05-01-0900-long.md");
  writeFile(vault + u'/' + longId, "---\ntitle: " + QString(2'000'000, u't') + "\ndate: 2026-05-01T09:00:00Z\nsummary: " +
                                       QString(100'000, u's') + "\nattendees: [" +
                                       QStringList(500, QString(1000, u'a')).join(u',') + "]\n---\nbody\n");
  const QString hugeId = QStringLiteral("meetings/2026/05/2026-05-02-0900-huge.md");
  writeBytes(vault + u'/' + hugeId,
             "---\ntitle: Huge\ndate: 2026-05-02T09:00:00Z\n---\n" + QByteArray(9 * 1024 * 1024, 'h'));
  McpProcess mcp;
  const QJsonObject listing = mcp.call("recent_meetings", {{"limit", 50}});
  EXPECT_LT(textOf(listing).size(), 60'000);
  const QJsonArray recent = jsonOf(listing).toArray();
  ASSERT_EQ(recent.size(), 5);
  const QJsonObject longNote = entryWithId(recent, longId);
  EXPECT_LE(longNote.value("title").toString().size(), 300);
  EXPECT_TRUE(longNote.value("title").toString().startsWith("ttttt"));
  EXPECT_LE(longNote.value("summary").toString().size(), 2000);
  EXPECT_LE(longNote.value("attendees").toArray().size(), 50);
  EXPECT_LE(longNote.value("attendees").toArray().at(0).toString().size(), 200);
  // Over the size bound: listed with what the file system says only.
  const QJsonObject huge = entryWithId(recent, hugeId);
  EXPECT_EQ(huge.value("title"), QJsonValue("2026-05-02-0900-huge"));
  EXPECT_FALSE(huge.contains("date"));
  const QJsonObject read = mcp.call("get_note", {{"id", hugeId}});
  EXPECT_TRUE(isError(read));
  EXPECT_EQ(textOf(read), "The note '" + hugeId +
                              "' is 9.0 MB, more than the 8 MB the agent tools read. Open it in Tavlin instead.");

  const QString tooLong = QStringLiteral("query is too long: use at most 500 characters and 16 words.");
  EXPECT_EQ(textOf(mcp.call("search_meetings", {{"query", QString(4096, u'q')}})), tooLong);
  EXPECT_EQ(textOf(mcp.call("search_meetings", {{"query", QStringList(17, "budget").join(u' ')}})), tooLong);
  EXPECT_EQ(jsonOf(mcp.call("search_meetings", {{"query", QStringList(16, "budget").join(u' ')}})).toArray().size(), 2);
  for (const QString& blank : {QStringLiteral("\n\u3000"), QStringLiteral("\u00a0\u2003\t")}) {
    const QJsonObject result = mcp.call("search_meetings", {{"query", blank}});
    EXPECT_TRUE(isError(result));
    EXPECT_EQ(textOf(result), QStringLiteral("query must not be empty"));
  }
  EXPECT_EQ(mcp.finish(), 0);
}

TEST_F(McpServer, SecretsAreRedactedBeforeTheTextIsPagedOrCut) {
  const QString accessKey = QStringLiteral("AKIA") + QStringLiteral("IOSFODNN7EXAMPLE");
  const QString head = QStringLiteral("---\ntitle: Keys\ndate: 2026-07-20T10:00:00Z\n---\n");
  // The key starts 9 characters before the end of a 1000-character page.
  const QString keysId = QStringLiteral("meetings/2026/07/2026-07-20-1000-keys.md");
  writeFile(vault + u'/' + keysId, head + QString(991 - head.size(), u'x') + accessKey + "\nrest\n");
  const QString material = QStringLiteral("QUFBQkJCQ0NDRERE").repeated(40);
  writeFile(vault + "/meetings/2026/07/2026-07-21-1000-deploy.md",
            "---\ntitle: Deploy\ndate: 2026-07-21T10:00:00Z\n---\nThe deploy key is -----BEGIN OPENSSH PRIVATE KEY-----\n" +
                material + "\n-----END OPENSSH PRIVATE KEY-----\n");
  McpProcess mcp;
  const QJsonObject first = jsonOf(mcp.call("get_note", {{"id", keysId}, {"max_chars", 1000}})).toObject();
  const QJsonObject second =
      jsonOf(mcp.call("get_note", {{"id", keysId}, {"max_chars", 1000}, {"offset", first.value("next_offset")}})).toObject();
  const QString pages = first.value("text").toString() + second.value("text").toString();
  EXPECT_FALSE(pages.contains("AKIAIOSFO"));
  EXPECT_FALSE(pages.contains("DNN7EXAMPLE"));
  EXPECT_TRUE(pages.contains("[REDACTED: AWS access key]\nrest"));

  const QString excerpt =
      jsonOf(mcp.call("search_meetings", {{"query", "deploy"}})).toArray().at(0).toObject().value("excerpt").toString();
  EXPECT_TRUE(excerpt.contains("The deploy key is [REDACTED: Private key]")) << excerpt.toStdString();
  EXPECT_FALSE(excerpt.contains("QUFBQkJCQ0NDRERE"));

  // An error that echoes what the client sent is redacted too.
  const QString token = QStringLiteral("ghp_") + QStringLiteral("aB3").repeated(12);
  const QJsonObject unknown = mcp.request(token);
  EXPECT_EQ(unknown.value("error").toObject().value("code").toInt(), -32601);
  EXPECT_FALSE(unknown.value("error").toObject().value("message").toString().contains(token));
  EXPECT_FALSE(textOf(mcp.call(token)).contains(token));
  EXPECT_EQ(mcp.finish(), 0);
}

TEST_F(McpServer, ValuesAreRedactedBeforeTheyAreCutAndSearchSeesOnlyRedactedText) {
  // The token straddles the bounds on title (300) and summary (2000) characters.
  const QString token = QStringLiteral("ghp_") + QStringLiteral("Qw7Er9Ty2Ui4Op6As8Df1Gh3Jk5Lz0Xc2Vb4N");
  const QString accessKey = QStringLiteral("AKIA") + QStringLiteral("IOSFODNN7EXAMPLE");
  const QString id = QStringLiteral("meetings/2026/07/2026-07-23-0900-tokens.md");
  writeFile(vault + u'/' + id, "---\ntitle: " + QString(290, u't') + token + "\ndate: 2026-07-23T09:00:00Z\nsummary: " +
                                   QString(1990, u's') + token + "\nattendees: [" + QString(190, u'a') + token +
                                   "]\n---\nThe migration key is " + accessKey + " for now.\n");
  McpProcess mcp;
  const QString listing = textOf(mcp.call("recent_meetings", {{"limit", 1}}));
  EXPECT_TRUE(listing.contains("tttt")) << listing.toStdString();
  EXPECT_FALSE(listing.contains("ghp_")) << listing.toStdString();
  EXPECT_FALSE(listing.contains("Qw7Er9"));
  EXPECT_FALSE(jsonOf(mcp.call("get_note", {{"id", id}, {"max_chars", 10}})).toObject().value("title").toString().contains("ghp_"));
  const QString found = textOf(mcp.call("search_meetings", {{"query", "migration"}}));
  EXPECT_TRUE(found.contains(id));
  EXPECT_FALSE(found.contains("ghp_"));

  // Probing queries that only the secret itself would match find nothing.
  for (const QString& probe : {accessKey.toLower(), QStringLiteral("akia"), QStringLiteral("akiaiosfo"),
                               QStringLiteral("qw7er9ty2ui4"), QStringLiteral("ghp_qw7")})
    EXPECT_TRUE(jsonOf(mcp.call("search_meetings", {{"query", probe}})).toArray().isEmpty()) << probe.toStdString();
  EXPECT_EQ(jsonOf(mcp.call("search_meetings", {{"query", "redacted: aws"}})).toArray().size(), 1);
  EXPECT_EQ(mcp.finish(), 0);
}

TEST_F(McpServer, RefusesOverlongMessagesAndIdsAndGoesOn) {
  McpProcess mcp;
  // Five megabytes on one line, in the middle of a conversation.
  mcp.sendRaw(QByteArray(5 * 1024 * 1024, 'x'));
  const QJsonObject refused = mcp.replyTo(QJsonValue::Null, 30000).value("error").toObject();
  EXPECT_EQ(refused.value("code").toInt(), -32600);
  EXPECT_EQ(refused.value("message").toString(),
            QStringLiteral("Invalid request: a message may be at most 4194304 bytes; this one was dropped unread."));
  EXPECT_TRUE(mcp.request("ping").contains("result"));

  const QString tooLong = QStringLiteral(
      "id is too long: ids have at most 1024 characters and 32 path segments (use the ids recent_meetings, "
      "search_meetings or shared_notes return).");
  const QString longId = "meetings/" + QString(800'000, u'a') + ".md";
  const QString deepId = "meetings/" + QStringList(40, QStringLiteral("a")).join(u'/') + ".md";
  for (const char* tool : {"get_note", "get_transcript", "get_screen", "get_shared_note"}) {
    EXPECT_EQ(textOf(mcp.call(tool, {{"id", longId}})), tooLong) << tool;
    EXPECT_EQ(textOf(mcp.call(tool, {{"id", deepId}})), tooLong) << tool;
  }
  EXPECT_EQ(jsonOf(mcp.call("recent_meetings")).toArray().size(), 3);
  EXPECT_EQ(mcp.finish(), 0);
  EXPECT_TRUE(mcp.nonJsonLines().isEmpty());
}

TEST_F(McpServer, ServesOnlyNotesInsideTheNotesFolderAndReadsThemAlike) {
  writeFile(vault + "/.netrc", QStringLiteral("machine example.com login me password hunter2\n"));
  ASSERT_EQ(::symlink("../.netrc", QFile::encodeName(vault + "/meetings/netrc.md").constData()), 0);
  writeBytes(vault + "/meetings/2026/07/2026-07-22-0900-latin.md",
             "---\ntitle: Caf\xe9 plan\ndate: 2026-07-22T09:00:00Z\n---\nMen\xfc for the offsite\n");
  const QString dotsId = QStringLiteral("meetings/2026/07/Q1..Q2 review.md");
  writeFile(vault + u'/' + dotsId, QStringLiteral("---\ntitle: Quarter review\n---\nnumbers\n"));
  McpProcess mcp;
  const QJsonArray recent = jsonOf(mcp.call("recent_meetings", {{"limit", 50}})).toArray();
  for (const QJsonValue& entry : recent) EXPECT_NE(entry.toObject().value("id"), QJsonValue("meetings/netrc.md"));
  EXPECT_EQ(recent.size(), 5);
  EXPECT_EQ(textOf(mcp.call("get_note", {{"id", "meetings/netrc.md"}})), QStringLiteral("id escapes the vault"));
  EXPECT_TRUE(jsonOf(mcp.call("search_meetings", {{"query", "hunter2"}})).toArray().isEmpty());

  EXPECT_EQ(entryWithId(recent, "meetings/2026/07/2026-07-22-0900-latin.md").value("title"), QJsonValue("Caf\u00e9 plan"));
  EXPECT_EQ(jsonOf(mcp.call("search_meetings", {{"query", "men\u00fc"}})).toArray().size(), 1);
  const QJsonObject latin = jsonOf(mcp.call("get_note", {{"id", "meetings/2026/07/2026-07-22-0900-latin.md"}})).toObject();
  EXPECT_TRUE(latin.value("text").toString().contains("Men\u00fc for the offsite"));
  EXPECT_EQ(jsonOf(mcp.call("get_note", {{"id", dotsId}})).toObject().value("title"), QJsonValue("Quarter review"));
  for (const char* bad : {"meetings/../x.md", "meetings/a/../../x.md", "meetings//x.md", "meetings/./x.md"})
    EXPECT_TRUE(textOf(mcp.call("get_note", {{"id", bad}})).startsWith("id must be a vault-relative note path")) << bad;
  EXPECT_EQ(mcp.finish(), 0);
}

TEST_F(McpServer, LeavesPermissionsAloneThroughALinkedNotesFolder) {
  const QString elsewhere = test::makeTempFolder(QStringLiteral("synced"));
  writeFile(elsewhere + "/2026-07-01-0900-shared.md", QStringLiteral("---\ntitle: Shared\n---\n"));
  ::chmod(QFile::encodeName(elsewhere).constData(), 0755);
  ::chmod(QFile::encodeName(elsewhere + "/2026-07-01-0900-shared.md").constData(), 0644);
  const QString linkedVault = test::makeTempFolder(QStringLiteral("linked-vault"));
  ASSERT_TRUE(QFile::link(elsewhere, linkedVault + "/meetings"));
  UserDefaults::standard().set(QStringLiteral("vaultPath"), linkedVault);
  McpProcess mcp;
  jsonOf(mcp.call("recent_meetings"));
  EXPECT_EQ(permissionBits(elsewhere), 0755);
  EXPECT_EQ(permissionBits(elsewhere + "/2026-07-01-0900-shared.md"), 0644);
  EXPECT_EQ(mcp.finish(), 0);
}

TEST_F(McpServer, KeepsRequestIdsExactlyAndWaitsForInitialize) {
  McpProcess mcp(McpProcess::Start::bare);
  mcp.sendRaw(R"({"jsonrpc":"2.0","id":12345678901234567890,"method":"ping"})");
  EXPECT_TRUE(mcp.rawLineContaining("\"id\":12345678901234567890,").contains("\"result\":{}"));
  const QJsonObject early = mcp.request("tools/call", {{"name", "recent_meetings"}});
  EXPECT_EQ(early.value("error").toObject().value("code").toInt(), -32002);
  EXPECT_FALSE(early.contains("result"));
  EXPECT_TRUE(mcp.request("initialize", {{"protocolVersion", "2025-06-18"}}).contains("result"));
  mcp.sendRaw(R"({"jsonrpc":"2.0","id":-9007199254740993,"method":"tools/call","params":{"name":"recent_meetings"}})");
  EXPECT_TRUE(mcp.rawLineContaining("\"id\":-9007199254740993,").contains("\"result\""));
  EXPECT_EQ(mcp.finish(), 0);
}

// The live tools talk only to a socket of this user's in an owner-only folder.
class McpWithoutApp : public McpServer {
 protected:
  McpWithoutApp() : socketPath(agentSocketPath()), folder(QFileInfo(socketPath).absolutePath()) {
    QDir().mkpath(folder);
    QObject::connect(&listener, &QLocalServer::newConnection, [this] {
      while (QLocalSocket* socket = listener.nextPendingConnection()) {
        ++connections;
        silent.push_back(socket);  // never answered
      }
    });
  }
  ~McpWithoutApp() override {
    listener.close();
    QFile::remove(socketPath);
    QFile::setPermissions(folder, kOwnerOnly);
  }

  static constexpr QFileDevice::Permissions kOwnerOnly =
      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
  QString socketPath;
  QString folder;
  QLocalServer listener;
  int connections = 0;
  std::vector<QLocalSocket*> silent;
};

TEST_F(McpWithoutApp, RefusesSocketsOthersCouldHaveMade) {
  // A socket in a folder every user can write to.
  ASSERT_TRUE(QFile::setPermissions(folder, kOwnerOnly | QFileDevice::ReadOther | QFileDevice::WriteOther |
                                                QFileDevice::ExeOther));
  ASSERT_TRUE(listener.listen(socketPath));
  McpProcess mcp;
  EXPECT_TRUE(textOf(mcp.call("live_status")).startsWith("Tavlin isn't running, or agent access is disabled."));
  listener.close();

  // A link to a socket somewhere else.
  ASSERT_TRUE(QFile::setPermissions(folder, kOwnerOnly));
  const QString elsewhere = test::makeTempFolder(QStringLiteral("tmp-socket")) + QStringLiteral("/other.sock");
  ASSERT_TRUE(listener.listen(elsewhere));
  ASSERT_TRUE(QFile::link(elsewhere, socketPath));
  EXPECT_TRUE(textOf(mcp.call("live_status")).startsWith("Tavlin isn't running, or agent access is disabled."));
  EXPECT_EQ(connections, 0);
  EXPECT_EQ(mcp.finish(), 0);
}

TEST_F(McpWithoutApp, SaysWhenTheAppDoesNotAnswer) {
  ASSERT_TRUE(QFile::setPermissions(folder, kOwnerOnly));
  ASSERT_TRUE(listener.listen(socketPath));
  McpProcess mcp;
  const QJsonObject result = mcp.call("live_status", {}, 20000);
  EXPECT_TRUE(isError(result));
  EXPECT_TRUE(textOf(result).startsWith("Tavlin is running but did not answer in time")) << textOf(result).toStdString();
  EXPECT_EQ(connections, 1);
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
