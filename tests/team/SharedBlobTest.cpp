#include "team/SharedBlob.h"

#include "team/BlobVersion.h"
#include "team/TeamBase64.h"
#include "team/TeamState.h"
#include "team/TeamStoreError.h"
#include "team/TeamSyncError.h"

#include <gtest/gtest.h>

using namespace brevio;

TEST(BlobVersion, CountersReadTheFirstPieceOnly) {
  const std::pair<QString, std::optional<qint64>> cases[] = {
      {"42-d1", 42}, {"+5-x", 5}, {"-3-x", 3}, {"7", 7}, {"", std::nullopt}, {"-", std::nullopt},
      {"abc-1", std::nullopt}, {"x-1", std::nullopt}, {QString(20, '9') + "-d", std::nullopt}};
  for (const auto& [version, counter] : cases) EXPECT_EQ(versionCounter(version), counter) << version.toStdString();
}

TEST(BlobVersion, BelowComparesCountersThenTexts) {
  EXPECT_TRUE(isVersionBelow("5-b", "5-a"));
  EXPECT_FALSE(isVersionBelow("5-a", "5-a"));
  EXPECT_FALSE(isVersionBelow("6-b", "5-a"));
  EXPECT_TRUE(isVersionBelow("4-z", "5-a"));
  EXPECT_FALSE(isVersionBelow("x-1", "5-a"));
}

TEST(TeamStateBlobs, ServedVersionsAreCheckedAgainstListingAndFloor) {
  TeamState state;
  state.blobVersions.insert("n", "5-a");
  EXPECT_NO_THROW(state.checkServedVersion("n", "6-b", std::nullopt));
  EXPECT_NO_THROW(state.checkServedVersion("n", "x-1", std::nullopt));
  try {
    state.checkServedVersion("n", "7-b", QString("8-b"));
    FAIL();
  } catch (const TeamStoreError& error) {
    EXPECT_EQ(error, TeamStoreError::staleServerData("n: listing said 8-b, the body says 7-b"));
  }
  try {
    state.checkServedVersion("n", "5-b", std::nullopt);
    FAIL();
  } catch (const TeamStoreError& error) {
    EXPECT_EQ(error.text(), "n: body 5-b is below the 5-a we already saw");
  }
  // A counter no device writes would freeze every device's next write.
  EXPECT_THROW(state.checkServedVersion("n", "9223372036854775807-evil", std::nullopt), TeamStoreError);
}

TEST(TeamStateBlobs, TheLamportClockOnlyGrowsAndIgnoresInsaneCounters) {
  TeamState state;
  state.lamport = 7;
  state.advanceLamport("3-a");
  EXPECT_EQ(state.lamport, 7);
  state.lamport = 2;
  state.advanceLamport("3-a");
  EXPECT_EQ(state.lamport, 3);
  state.advanceLamport("no-counter");
  state.advanceLamport("9223372036854775807-evil");
  EXPECT_EQ(state.lamport, 3);
}

TEST(TeamStateBlobs, OwnershipFollowsSharesThenTheWriter) {
  TeamState state;
  state.deviceId = "A-B";
  state.blobShares.insert("shared", {"@team"});
  state.blobVersions.insert("shared", "3-other");
  state.blobVersions.insert("mine", "3-A-B");
  state.blobVersions.insert("bare", "3");
  EXPECT_TRUE(state.ownsNote("shared"));
  EXPECT_TRUE(state.ownsNote("mine"));
  EXPECT_FALSE(state.ownsNote("bare"));
  EXPECT_FALSE(state.ownsNote("unknown"));
  state.deviceId.clear();
  EXPECT_TRUE(state.ownsNote("bare"));
}

TEST(ShareEnvelope, WritesSortedKeysWithoutFractionsAndReadsBothSpellings) {
  const QDateTime at = QDateTime::fromString("2024-05-01T09:30:00.750Z", Qt::ISODateWithMs);
  const QString body = ShareEnvelope::encode("# Plan", at);
  EXPECT_EQ(body, R"({"brevioShare":1,"markdown":"# Plan","sharedAt":"2024-05-01T09:30:00Z"})");
  const auto decoded = ShareEnvelope::decode(body);
  EXPECT_EQ(decoded.markdown, "# Plan");
  EXPECT_EQ(decoded.sharedAt, QDateTime::fromString("2024-05-01T09:30:00Z", Qt::ISODate));

  const auto snake = ShareEnvelope::decode(R"({"brevio_share":1,"markdown":"# Plan","shared_at":"2024-05-01T09:30:00Z"})");
  EXPECT_EQ(snake.markdown, "# Plan");
  EXPECT_TRUE(snake.sharedAt);

  const QString wholeText[] = {"{ not json", R"({"brevioShare":2,"markdown":"x","sharedAt":"2024-05-01T09:30:00Z"})",
                               R"({"brevioShare":1,"markdown":"x"})", "plain # Markdown"};
  for (const QString& text : wholeText) {
    const auto read = ShareEnvelope::decode(text);
    EXPECT_EQ(read.markdown, text);
    EXPECT_FALSE(read.sharedAt);
  }
  const auto badDate = ShareEnvelope::decode(R"({"brevioShare":1,"markdown":"x","sharedAt":"yesterday"})");
  EXPECT_EQ(badDate.markdown, "x");
  EXPECT_FALSE(badDate.sharedAt);
}

TEST(SharedBlobOpening, BindsTeamNoteVersionAndKind) {
  const QByteArray dataKey = freshDataKey();
  const QByteArray note = noteAssociatedData("t", "n", "3-a", false);
  const QString ciphertext = toBase64Text(sealData("# Note", dataKey, note));
  EXPECT_EQ(openSharedBlob(ciphertext, dataKey, note), "# Note");
  EXPECT_THROW(openSharedBlob(ciphertext, dataKey, noteAssociatedData("t", "n", "3-a", true)), TeamCryptoError);
  EXPECT_THROW(openSharedBlob(ciphertext, dataKey, noteAssociatedData("t", "n", "4-a", false)), TeamCryptoError);
  try {
    openSharedBlob(ciphertext.left(8) + "\n" + ciphertext.mid(8), dataKey, note);
    FAIL();
  } catch (const TeamSyncError& error) {
    EXPECT_EQ(error.message(), "ciphertext is not base64");
  }
  EXPECT_THROW(openSharedBlob(toBase64Text(QByteArray(20, 'x')), dataKey, note), TeamCryptoError);
}

TEST(SharedBlobOpening, FallsBackToThePreviousDataKeyOnlyWhenTheEntryKeepsOne) {
  const QByteArray teamKey = freshDataKey();
  const QByteArray oldKey = freshDataKey();
  const QByteArray newKey = freshDataKey();
  const QByteArray note = noteAssociatedData("t", "n", "3-a", false);
  const QString sealedUnderOld = toBase64Text(sealData("old text", oldKey, note));
  const WrappedDataKey rotated{2, 2, wrapDataKey(newKey, teamKey), wrapDataKey(oldKey, teamKey)};
  const OpenedNoteBlob opened = openNoteBlob(sealedUnderOld, rotated, teamKey, note);
  EXPECT_EQ(opened.plaintext, "old text");
  EXPECT_TRUE(opened.underPreviousKey);
  WrappedDataKey withoutPrevious = rotated;
  withoutPrevious.previous.reset();
  EXPECT_THROW(openNoteBlob(sealedUnderOld, withoutPrevious, teamKey, note), TeamCryptoError);
}
