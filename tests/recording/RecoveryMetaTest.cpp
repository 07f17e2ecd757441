#include "recording/RecoveryMeta.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace brevio {
namespace {

RecoveryMeta fullMeta() {
  RecoveryMeta meta;
  meta.startedAt = QDateTime(QDate(2025, 3, 4), QTime(9, 30, 0, 750), Qt::UTC);
  meta.title = QStringLiteral("Weekly sync");
  meta.attendees = {QStringLiteral("Ada"), QStringLiteral("Linus")};
  meta.transcript = QStringLiteral("hello there");
  meta.notes = {{12.5, QStringLiteral("remember"), std::nullopt}, {30, std::nullopt, QStringLiteral("/x/f.png")}};
  meta.engine = QStringLiteral("parakeet");
  meta.finalEngine = QStringLiteral("whisper");
  meta.source = QStringLiteral("import");
  meta.originalName = QStringLiteral("call.m4a");
  meta.audioId = QStringLiteral("2025-03-04-093000-import-3f2a9c1b");
  return meta;
}

TEST(RecoveryMeta, RoundTripsWithWholeSecondDates) {
  const RecoveryMeta meta = fullMeta();
  const QByteArray json = meta.toJson();
  EXPECT_TRUE(json.contains("\"startedAt\":\"2025-03-04T09:30:00Z\""));
  const auto decoded = RecoveryMeta::fromJson(json);
  ASSERT_TRUE(decoded);
  RecoveryMeta expected = meta;
  expected.startedAt = QDateTime(QDate(2025, 3, 4), QTime(9, 30, 0), Qt::UTC);  // milliseconds are lost
  EXPECT_EQ(*decoded, expected);
}

TEST(RecoveryMeta, LeavesAbsentFieldsOutAndReadsNullAsAbsent) {
  RecoveryMeta meta;
  meta.startedAt = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
  const QJsonObject object = QJsonDocument::fromJson(meta.toJson()).object();
  EXPECT_EQ(object.keys(), (QStringList{"attendees", "notes", "startedAt", "transcript"}));

  const auto withNulls = RecoveryMeta::fromJson(
      R"({"startedAt":"2025-01-01T00:00:00Z","attendees":[],"transcript":"","notes":[{"at":1,"text":null}],)"
      R"("title":null,"source":null,"finalPerChunk":null})");
  ASSERT_TRUE(withNulls);
  EXPECT_FALSE(withNulls->title);
  EXPECT_FALSE(withNulls->source);
  EXPECT_FALSE(withNulls->notes.at(0).text);
}

// Files written before every Whisper pass read each window's language also
// hold whether the pass should; they still load, and a file written now
// leaves the flag out.
TEST(RecoveryMeta, AnOlderFileWithTheFinalPassLanguageFlagStillLoads) {
  for (const char* flag : {"true", "false"}) {
    const QByteArray json = QByteArray(R"({"startedAt":"2025-03-04T09:30:00Z","attendees":["Ada"],"transcript":"hi",)"
                                       R"("notes":[],"engine":"parakeet","finalEngine":"parakeet","finalPerChunk":)") +
                            flag + '}';
    const auto decoded = RecoveryMeta::fromJson(json);
    ASSERT_TRUE(decoded) << flag;
    EXPECT_EQ(decoded->finalEngine, QStringLiteral("parakeet"));
    EXPECT_EQ(decoded->attendees, QStringList{QStringLiteral("Ada")});
    EXPECT_FALSE(QJsonDocument::fromJson(decoded->toJson()).object().contains(QStringLiteral("finalPerChunk")));
  }
}

TEST(RecoveryMeta, AcceptsOffsetsButNotFractionalSeconds) {
  EXPECT_EQ(parseInternetDate(QStringLiteral("2025-03-04T10:30:00+01:00")),
            QDateTime(QDate(2025, 3, 4), QTime(9, 30), Qt::UTC));
  for (const char* text : {"2025-03-04T09:30:00.5Z", "2025-03-04 09:30:00Z", "2025-03-04T09:30Z", "2025-13-04T09:30:00Z",
                           "2025-03-04T09:30:00", ""}) {
    EXPECT_FALSE(parseInternetDate(QString::fromLatin1(text))) << text;
  }
}

TEST(RecoveryMeta, AFileWithAnyWrongPartIsUnreadableAsAWhole) {
  const char* cases[] = {
      "not json",
      "[]",
      R"({"attendees":[],"transcript":"","notes":[]})",
      R"({"startedAt":"2025-03-04T09:30:00.123Z","attendees":[],"transcript":"","notes":[]})",
      R"({"startedAt":"2025-03-04T09:30:00Z","transcript":"","notes":[]})",
      R"({"startedAt":"2025-03-04T09:30:00Z","attendees":[],"notes":[]})",
      R"({"startedAt":"2025-03-04T09:30:00Z","attendees":[],"transcript":""})",
      R"({"startedAt":"2025-03-04T09:30:00Z","attendees":[1],"transcript":"","notes":[]})",
      R"({"startedAt":"2025-03-04T09:30:00Z","attendees":[],"transcript":"","notes":[{"text":"x"}]})",
      R"({"startedAt":"2025-03-04T09:30:00Z","attendees":[],"transcript":"","notes":[],"title":5})",
      R"({"startedAt":"2025-03-04T09:30:00Z","attendees":[],"transcript":"","notes":[],"finalPerChunk":"yes"})",
  };
  for (const char* json : cases) EXPECT_FALSE(RecoveryMeta::fromJson(json)) << json;
  EXPECT_TRUE(RecoveryMeta::fromJson(R"({"startedAt":"2025-03-04T09:30:00Z","attendees":[],"transcript":"","notes":[]})"));
}

}  // namespace
}  // namespace brevio
