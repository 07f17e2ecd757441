#include "recording/PendingSummaries.h"

#include "platform/core/FileSafety.h"

#include "RecordingTestSupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::readBytes;
using test::writeBytes;

class PendingSummariesTest : public test::FreshDataFolder {
 protected:
  void SetUp() override {
    FreshDataFolder::SetUp();
    queue = PendingSummaries();  // the shared default file, in this test's data folder
  }

  PendingSummaries queue{QString()};
  const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
  const QUrl first = QUrl::fromLocalFile(QStringLiteral("/vault/meetings/2026/03/a b.md"));
  const QUrl second = QUrl::fromLocalFile(QStringLiteral("/vault/meetings/2026/03/c.md"));
};

TEST_F(PendingSummariesTest, StoresTheQueueInItsFileFormat) {
  EXPECT_EQ(queue.file(), dataFolder() + QStringLiteral("/pending-summaries.json"));
  ASSERT_TRUE(queue.add(first, now));
  EXPECT_EQ(permissionBits(queue.file()), 0600);
  const QJsonArray array = QJsonDocument::fromJson(readBytes(queue.file())).array();
  ASSERT_EQ(array.size(), 1);
  const QJsonObject entry = array[0].toObject();
  EXPECT_EQ(entry.value(QStringLiteral("note")).toString(), QStringLiteral("file:///vault/meetings/2026/03/a%20b.md"));
  EXPECT_EQ(entry.value(QStringLiteral("attempts")).toInteger(), 0);
  // 2026-03-02T09:15:00Z in seconds from 2001-01-01.
  EXPECT_DOUBLE_EQ(entry.value(QStringLiteral("nextAt")).toDouble(), 794'135'700.0);
  EXPECT_EQ(queue.entries(), (std::vector<PendingSummaries::Entry>{{first, 0, now.addSecs(900)}}));
}

TEST_F(PendingSummariesTest, AddingAgainResetsAndMovesToTheEnd) {
  queue.add(first, now);
  queue.add(second, now);
  queue.recordFailure(first, now);
  queue.recordFailure(first, now);
  queue.recordFailure(first, now);
  ASSERT_EQ(queue.entries()[0].attempts, 3);
  queue.add(first, now.addSecs(60));
  const auto entries = queue.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].note, second);
  EXPECT_EQ(entries[1], (PendingSummaries::Entry{first, 0, now.addSecs(960)}));
}

TEST_F(PendingSummariesTest, BacksOffThenGivesUpAfterTheFifthFailure) {
  queue.add(first, now);
  for (const int64_t delay : {3'600, 14'400, 43'200, 86'400}) {
    EXPECT_TRUE(queue.recordFailure(first, now));
    EXPECT_EQ(queue.entries().at(0).nextAt, now.addSecs(delay));
  }
  EXPECT_FALSE(queue.recordFailure(first, now));
  EXPECT_TRUE(queue.entries().empty());
  EXPECT_FALSE(QFileInfo::exists(queue.file())) << "an empty queue has no file";
}

TEST_F(PendingSummariesTest, UnknownNotesAndDamagedFiles) {
  queue.add(first, now);
  const QByteArray before = readBytes(queue.file());
  EXPECT_FALSE(queue.recordFailure(second, now));
  EXPECT_EQ(readBytes(queue.file()), before);
  queue.remove(second);
  EXPECT_EQ(queue.entries().size(), 1u);

  for (const QByteArray& damaged : {QByteArray("[]"), QByteArray("{not json"),
                                    QByteArray(R"([{"note":"file:///a.md","attempts":1.5,"nextAt":0}])"),
                                    QByteArray(R"([{"note":"file:///a.md","attempts":1}])")}) {
    writeBytes(queue.file(), damaged);
    EXPECT_TRUE(queue.entries().empty()) << damaged.toStdString();
  }
  ASSERT_TRUE(queue.add(second, now));
  EXPECT_EQ(queue.entries().size(), 1u) << "the damaged content is replaced";
}

TEST_F(PendingSummariesTest, DuplicateEntriesOfOneNote) {
  const auto entry = [](const QUrl& note, int attempts) {
    return QJsonObject{{"note", note.toString(QUrl::FullyEncoded)}, {"attempts", attempts}, {"nextAt", 100.0}};
  };
  writeBytes(queue.file(), QJsonDocument(QJsonArray{entry(first, 1), entry(second, 0), entry(first, 2)}).toJson());
  EXPECT_TRUE(queue.recordFailure(first, now));
  auto entries = queue.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].attempts, 2);
  EXPECT_EQ(entries[2].attempts, 2);
  queue.remove(first);
  entries = queue.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].note, second);
}

}  // namespace
}  // namespace brevio
