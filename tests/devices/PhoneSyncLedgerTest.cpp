#include "devices/PhoneSyncLedger.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace brevio {
namespace {

const QDateTime kSent(QDate(2026, 3, 4), QTime(9, 15, 30, 250), QTimeZone::utc());

TEST(PhoneSyncLedger, WritesItsMembersInOrderLeavesOutAbsentOnesAndReadsBackEqual) {
  PhoneSyncLedger bare;
  bare.notes.insert(QStringLiteral("A"), {QStringLiteral("standup.md"), QStringLiteral("3-d1")});
  bare.captures.insert(QStringLiteral("c1"), {QStringLiteral("capture-1"), std::nullopt, std::nullopt});
  EXPECT_EQ(bare.toJson(), QByteArray(R"({"notes":{"A":{"fileName":"standup.md","version":"3-d1"}},)"
                                      R"("captures":{"c1":{"captureId":"capture-1"}}})"));
  EXPECT_EQ(PhoneSyncLedger::fromJson(bare.toJson()), bare);

  PhoneSyncLedger full = bare;
  full.captures[QStringLiteral("c1")].deliveredAt = kSent;
  full.lastSyncAt = kSent;
  full.deletes = QMap<QString, PhoneSyncLedger::Delete>{{QStringLiteral("A"), {QStringLiteral("3-d1"), kSent, true}}};
  full.macCanDelete = false;
  full.replicaSchema = 2;
  const QByteArray json = full.toJson();
  EXPECT_LT(json.indexOf("\"notes\""), json.indexOf("\"captures\""));
  EXPECT_LT(json.indexOf("\"lastSyncAt\""), json.indexOf("\"deletes\""));
  EXPECT_LT(json.indexOf("\"version\":\"3-d1\",\"requestedAt\""), json.indexOf("\"queued\":true"));
  EXPECT_FALSE(json.contains("null"));
  EXPECT_EQ(PhoneSyncLedger::fromJson(json), full);
  EXPECT_NE(PhoneSyncLedger::fromJson(json), bare);
}

TEST(PhoneSyncLedger, ARecordMissingARequiredMemberIsNotRead) {
  const struct {
    const char* json;
    bool reads;
  } cases[] = {
      {R"({"notes":{},"captures":{},"future":1})", true},
      {R"({"notes":{}})", false},
      {R"({"captures":{}})", false},
      {R"({"notes":{"A":{"fileName":"a.md"}},"captures":{}})", false},
      {R"({"notes":{},"captures":{},"deletes":{"A":{"version":"1","queued":false}}})", false},
      {R"({"notes":{},"captures":{},"macCanDelete":"yes"})", false},
      {R"(["notes"])", false},
  };
  for (const auto& item : cases) EXPECT_EQ(PhoneSyncLedger::fromJson(item.json).has_value(), item.reads) << item.json;
}

}  // namespace
}  // namespace brevio
