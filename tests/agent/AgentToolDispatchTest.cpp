// How tools/call arguments become bridge requests: strict kinds, defaults,
// clamps, and the cursor rules, seen from a fake app that records requests.

#include "agent/AgentToolDispatch.h"
#include "agent/AgentWire.h"
#include "agent/LiveTools.h"
#include "agent/NoteFiles.h"
#include "agent/VaultTools.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"
#include "vault/VaultStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <functional>

namespace brevio {
namespace {

class RecordingApp : public testing::Test {
 protected:
  RecordingApp() {
    const QString folder = test::makeTempFolder(QStringLiteral("app"));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = folder + QStringLiteral("/s.sock");
    EXPECT_TRUE(server.listen(path));
    LiveTools::overrideBridgeSocketPath(path);
    QObject::connect(&server, &QLocalServer::newConnection, [this] {
      QLocalSocket* socket = server.nextPendingConnection();
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        buffer += socket->readAll();
        if (buffer.size() < 4 || buffer.size() < 4 + qsizetype(frameBodyLength(buffer))) return;
        requests.append(*decodeAgentRequest(buffer.mid(4)));
        buffer.clear();
        AgentResponse reply;
        reply.appVersion = QStringLiteral("dev");
        reply.status = AgentStatus{};
        socket->write(frameBody(*encodeWireBody(reply.toJson())));
      });
    });
  }
  ~RecordingApp() override { LiveTools::overrideBridgeSocketPath(QString()); }

  AgentToolResult call(const QString& tool, const QByteArray& arguments) {
    return QCoro::waitFor(callAgentTool(tool, QJsonDocument::fromJson(arguments).object()));
  }

  QLocalServer server;
  QByteArray buffer;
  QList<AgentRequest> requests;
};

TEST_F(RecordingApp, WaitArgumentsAreClampedAndReadByKind) {
  struct Case {
    QByteArray arguments;
    qint64 wait;
    bool includeVolatile;
  };
  for (const Case& c : {Case{"{}", 50, true}, Case{R"({"wait_seconds":-3})", 0, true},
                        Case{R"({"wait_seconds":600})", 55, true}, Case{R"({"wait_seconds":7.5})", 50, true},
                        Case{R"({"include_volatile":false})", 50, false},
                        Case{R"({"include_volatile":"false"})", 50, true}}) {
    requests.clear();
    EXPECT_FALSE(call("live_transcript_wait", c.arguments).isError) << c.arguments.constData();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, QStringLiteral("live_transcript"));
    EXPECT_EQ(requests[0].waitSeconds, c.wait) << c.arguments.constData();
    EXPECT_EQ(requests[0].includeVolatile, c.includeVolatile) << c.arguments.constData();
    EXPECT_FALSE(requests[0].lookbackSeconds);
  }
}

TEST_F(RecordingApp, PlainTranscriptSendsLookbackAndIntegerLimitsOnly) {
  for (const QByteArray& maxChars : {QByteArray("5000.5"), QByteArray("\"5000\""), QByteArray("null")}) {
    requests.clear();
    call("live_transcript", R"({"lookback_seconds":60,"max_chars":)" + maxChars + "}");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_FALSE(requests[0].maxChars) << maxChars.constData();
    EXPECT_EQ(requests[0].lookbackSeconds, 60);
    EXPECT_FALSE(requests[0].waitSeconds);
    EXPECT_FALSE(requests[0].cursor);
  }
  requests.clear();
  call("live_transcript", R"({"max_chars":5000,"cursor":"a#b#12"})");
  EXPECT_EQ(requests[0].maxChars, 5000);
  EXPECT_EQ(requests[0].cursor, (AgentCursor{"a#b", 12}));
}

TEST_F(RecordingApp, ForeignCursorsNeverReachTheApp) {
  for (const QByteArray& cursor : {QByteArray("5"), QByteArray("null"), QByteArray("\"abc\""), QByteArray("\"abc#\""),
                                   QByteArray("\"abc#x1\"")}) {
    const AgentToolResult result = call("live_transcript_wait", R"({"cursor":)" + cursor + "}");
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(result.text(), QStringLiteral("cursor is not one this server issued. Drop it and call again"));
  }
  EXPECT_TRUE(requests.isEmpty());
}

TEST_F(RecordingApp, ProcessingIdsAskTheAppForTheEndedTranscript) {
  call("get_transcript", R"({"id":"processing/S-1","offset":10,"max_chars":300})");
  call("get_transcript", R"({"id":"processing/"})");
  ASSERT_EQ(requests.size(), 2);
  EXPECT_EQ(requests[0].method, QStringLiteral("ended_transcript"));
  EXPECT_EQ(requests[0].sessionId, QStringLiteral("S-1"));
  EXPECT_EQ(requests[0].offset, 10);
  EXPECT_EQ(requests[0].maxChars, 300);
  EXPECT_EQ(requests[1].sessionId, QString());

  const AgentToolResult timed = call("get_transcript", R"({"id":"processing/S-1","start_seconds":null})");
  EXPECT_TRUE(timed.isError);
  EXPECT_EQ(requests.size(), 2);
}

TEST_F(RecordingApp, StatusAnswersGainAHint) {
  const AgentToolResult result = call("live_status", "{}");
  ASSERT_FALSE(result.isError);
  const QJsonObject object = QJsonDocument::fromJson(result.text().toUtf8()).object();
  EXPECT_EQ(object.value("hint"), QJsonValue("No live meeting. recent_meetings lists the latest notes."));
  EXPECT_EQ(requests.at(0).method, QStringLiteral("live_status"));
}

// A term inside a secret does not count: ranking, the cut to the limit and
// the notes left out all follow the redacted text.
TEST(VaultScans, SearchRanksByTheTextTheAgentMaySee) {
  const QString vault = test::makeTempFolder(QStringLiteral("vault"));
  UserDefaults::standard().set(QStringLiteral("vaultPath"), vault);
  const QString token = QStringLiteral("ghp_budgetbudgetbudgetbudget");
  const QList<std::pair<QString, QString>> notes = {
      {QStringLiteral("25-only-secret"), token + QStringLiteral("1")},
      {QStringLiteral("20-secret-and-one"), QStringLiteral("budget ") + token + QStringLiteral("2")},
      {QStringLiteral("18-secret-and-one"), QStringLiteral("budget ") + token + QStringLiteral("3")},
      {QStringLiteral("15-two"), QStringLiteral("budget budget")},
      {QStringLiteral("10-one"), QStringLiteral("budget")}};
  for (const auto& [name, body] : notes) {
    const QString path = vault + QStringLiteral("/meetings/2026/07/2026-07-%1.md").arg(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("---\ntitle: Meeting\ndate: 2026-07-%1T09:00:00Z\n---\n%2\n").arg(name.left(2), body).toUtf8());
  }
  const auto idsFor = [](qint64 limit) {
    QStringList ids;
    for (const QJsonValue& hit : QJsonDocument::fromJson(VaultTools::searchMeetings(QStringLiteral("budget"), limit).toUtf8()).array())
      ids << hit.toObject().value(QStringLiteral("id")).toString().section(u'/', -1);
    return ids;
  };
  const QStringList all = {QStringLiteral("2026-07-15-two.md"), QStringLiteral("2026-07-20-secret-and-one.md"),
                           QStringLiteral("2026-07-18-secret-and-one.md"), QStringLiteral("2026-07-10-one.md")};
  EXPECT_EQ(idsFor(10), all);
  EXPECT_EQ(idsFor(2), all.mid(0, 2));
  EXPECT_EQ(idsFor(1), all.mid(0, 1));
}

TEST(VaultScans, StopOnceTheirRequestIsCancelled) {
  const QString vault = test::makeTempFolder(QStringLiteral("vault"));
  UserDefaults::standard().set(QStringLiteral("vaultPath"), vault);
  for (int i = 0; i < 40; ++i) {
    const QString path = vault + QStringLiteral("/meetings/2026/07/2026-07-%1-0900-n.md").arg(i + 10);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("---\ntitle: Budget\n---\nbudget\n");
  }
  EXPECT_EQ(QJsonDocument::fromJson(VaultTools::searchMeetings(QStringLiteral("budget"), 50).toUtf8()).array().size(), 40);
  CancellationSource source;
  source.cancel();
  for (const auto& scan : std::initializer_list<std::function<QString()>>{
           [&] { return VaultTools::searchMeetings(QStringLiteral("budget"), 50, source.token()); },
           [&] { return VaultTools::recentMeetings(50, std::nullopt, std::nullopt, source.token()); }}) {
    try {
      scan();
      ADD_FAILURE() << "a cancelled scan answered";
    } catch (const VaultTools::ToolError& error) {
      EXPECT_EQ(error.message, QStringLiteral("The request was cancelled."));
    }
  }
  UserDefaults::standard().remove(QStringLiteral("vaultPath"));
}

TEST(VaultScans, FrontMatterFromBytesParsesLikeTheDecodedNote) {
  for (const QByteArray& note :
       {QByteArray("---\ntitle: A\ndate: 2026-01-02\n---\nbody title: B\n"), QByteArray("---\ntitle: A\n---"),
        QByteArray("---\nsummary: open block\nsummary: later wins\n"), QByteArray("no block\n---\ntitle: X\n---\n"),
        QByteArray("---\n---\ntitle: after\n"), QByteArray("---\ntitle: A\n----\ntitle: B\n--- \ntags: [x]\n---\n"),
        QByteArray("---"), QByteArray(""), QByteArray("---\r\ntitle: CR\r\n---\r\n"),
        QByteArray("---\ntitle: Caf\xe9\n---\n"), QByteArray("---\ntitle: Caf\xc3\xa9\n---\n")}) {
    const auto front = NoteFiles::frontMatterBytes(note);
    const VaultStore::FrontMatter whole = VaultStore::parseFrontmatter(VaultStore::decodeNoteText(note), "stem");
    const VaultStore::FrontMatter part =
        front ? VaultStore::parseFrontmatter(QString::fromUtf8(*front), "stem") : whole;
    EXPECT_EQ(part.title, whole.title) << note.constData();
    EXPECT_EQ(part.summary, whole.summary) << note.constData();
    EXPECT_EQ(part.date, whole.date) << note.constData();
    EXPECT_EQ(part.tags, whole.tags) << note.constData();
  }
  EXPECT_FALSE(NoteFiles::frontMatterBytes("---\r\ntitle: CR\r\n---\r\n"));
  EXPECT_FALSE(NoteFiles::frontMatterBytes("---\ntitle: Caf\xe9\n---\n"));
  EXPECT_EQ(NoteFiles::frontMatterBytes("---\ntitle: A\n---\nbody\n"), QByteArrayView("---\ntitle: A\n"));
}

// Dates in other offsets compare by their instant; equal instants and the
// undated keep their given order, the undated last.
TEST(VaultScans, NewestFirstOrdersByInstantThenGivenOrder) {
  const std::vector<std::optional<QDateTime>> dates = {
      std::nullopt,
      QDateTime::fromString(QStringLiteral("2026-07-01T10:00:00Z"), Qt::ISODate),
      QDateTime::fromString(QStringLiteral("2026-07-01T11:30:00+02:00"), Qt::ISODate),  // 09:30Z
      std::nullopt,
      QDateTime::fromString(QStringLiteral("2026-07-01T12:00:00+02:00"), Qt::ISODate),  // 10:00Z
      QDateTime::fromString(QStringLiteral("2026-06-30T23:00:00-02:00"), Qt::ISODate),  // 07-01 01:00Z
  };
  const std::vector<qsizetype> order = NoteFiles::newestFirstOrder(
      qsizetype(dates.size()), [&](qsizetype i) -> const std::optional<QDateTime>& { return dates[size_t(i)]; });
  EXPECT_EQ(order, (std::vector<qsizetype>{1, 4, 2, 5, 0, 3}));
}

// Every byte value at every place of a word and of the tail: only 'A'..'Z'
// change, and one byte with the high bit set anywhere makes a note non-ASCII.
TEST(VaultScans, AsciiCaseAndCheckTreatEveryByteAlone) {
  for (int length : {1, 7, 8, 9, 23}) {
    for (int at = 0; at < length; ++at) {
      for (int value = 0; value < 256; ++value) {
        QByteArray bytes(length, 'Q');
        bytes[at] = char(value);
        QByteArray expected(length, 'q');
        expected[at] = value >= 'A' && value <= 'Z' ? char(value + 32) : char(value);
        EXPECT_EQ(NoteFiles::isAscii(bytes), value < 0x80) << length << " " << at << " " << value;
        NoteFiles::lowerAscii(bytes);
        EXPECT_EQ(bytes, expected) << length << " " << at << " " << value;
      }
    }
  }
}

}  // namespace
}  // namespace brevio
