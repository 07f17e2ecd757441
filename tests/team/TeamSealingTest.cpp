#include "team/TeamSealing.h"

#include "team/TeamBase64.h"
#include "team/TeamSyncError.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace brevio;

namespace {

template <typename Error>
Error errorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "nothing was thrown";
  throw std::logic_error("no error");
}

}  // namespace

TEST(TeamSealing, DataBoxesOpenOnlyWithTheirKeyAndBinding) {
  const QByteArray key = freshDataKey();
  const QByteArray empty = sealData({}, key, "ad");
  EXPECT_EQ(empty.size(), 28);
  EXPECT_TRUE(openData(empty, key, "ad").isEmpty());
  const QByteArray box = sealData("note", key, "ad");
  EXPECT_EQ(openData(box, key, "ad"), "note");
  EXPECT_EQ(errorOf<TeamCryptoError>([&] { openData(box.left(27), key, "ad"); }).kind(),
            TeamCryptoError::Kind::MalformedCiphertext);
  EXPECT_EQ(errorOf<TeamCryptoError>([&] { openData(box, key, "other"); }).kind(),
            TeamCryptoError::Kind::DecryptionFailed);
}

TEST(TeamSealing, DataKeysUnwrapOnlyUnderTheirTeamKey) {
  const QByteArray teamKey = freshDataKey();
  const QByteArray dataKey = freshDataKey();
  const QByteArray wrapped = wrapDataKey(dataKey, teamKey);
  EXPECT_EQ(wrapped.size(), 60);
  EXPECT_EQ(unwrapDataKey(wrapped, teamKey), dataKey);
  EXPECT_EQ(errorOf<TeamCryptoError>([&] { unwrapDataKey(wrapped, freshDataKey()); }).kind(),
            TeamCryptoError::Kind::DecryptionFailed);
  EXPECT_EQ(errorOf<TeamCryptoError>([&] { unwrapDataKey(wrapDataKey(QByteArray(31, 'x'), teamKey), teamKey); }),
            TeamCryptoError::invalidKeyLength(31));
}

TEST(TeamSealing, TeamNamesOpenThroughTheirBindings) {
  const QByteArray teamKey = freshDataKey();
  EXPECT_EQ(openEnvelope(sealEnvelope("Design Crew", teamKey, 1, ""), teamKey, "team-x", 1), "Design Crew");
  EXPECT_EQ(openEnvelope(sealEnvelope("Design Crew", teamKey, 1, ""), teamKey, "team-x", 9), "Design Crew");
  EXPECT_EQ(openEnvelope(sealEnvelope("Design Crew", teamKey, 3, "team-x"), teamKey, "team-x", 5), "Design Crew");
  EXPECT_EQ(errorOf<TeamCryptoError>(
                [&] { openEnvelope(sealEnvelope("Design Crew", teamKey, 3, "team-x"), teamKey, "team-y", 3); })
                .kind(),
            TeamCryptoError::Kind::DecryptionFailed);
  EXPECT_EQ(errorOf<TeamSyncError>([&] { openEnvelope("not base64!", teamKey, "t", 1); }).message(),
            "field is not base64");
  EXPECT_EQ(errorOf<TeamSyncError>([&] { openEnvelope(toBase64Text("{}"), teamKey, "t", 1); }).message(),
            "could not decode SealedEnvelope");
}

TEST(TeamSealing, WrappedDataKeyJsonDefaultsAndOmissions) {
  QJsonObject json{{"epoch", 4}, {"ciphertext", toBase64Text(QByteArray(60, 'c'))}};
  const auto key = WrappedDataKey::fromJson(json);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->keyEpoch, 4);
  EXPECT_FALSE(key->previous);
  EXPECT_FALSE(key->toJson().contains("previous"));
  json.insert("previous", 5);
  EXPECT_FALSE(WrappedDataKey::fromJson(json));
}

TEST(TeamSealing, KeyTablesSealUnderTheirBindingAndRefuseNonTables) {
  const auto empty = KeyTable::fromJson(QJsonObject());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries.isEmpty() && empty->devices.isEmpty());
  EXPECT_EQ(QJsonDocument(KeyTable().toJson()).toJson(QJsonDocument::Compact), R"({"devices":{},"entries":{}})");

  const QByteArray teamKey = freshDataKey();
  KeyTable table;
  table.entries.insert("note-1", WrappedDataKey{2, 1, wrapDataKey(freshDataKey(), teamKey), std::nullopt});
  table.devices.insert("d-1", "cHVibGljLWtleQ==");
  const SealedKeyTable sealed = sealKeyTable(table, teamKey, 2, "version 3-d1");
  EXPECT_EQ(openKeyTable(sealed, teamKey, "version 3-d1"), table);
  EXPECT_EQ(errorOf<TeamCryptoError>([&] { openKeyTable(sealed, teamKey, "version 4-d1"); }).kind(),
            TeamCryptoError::Kind::DecryptionFailed);
  EXPECT_EQ(errorOf<TeamCryptoError>([&] { openKeyTable(sealed, freshDataKey(), "version 3-d1"); }).kind(),
            TeamCryptoError::Kind::DecryptionFailed);
  SealedKeyTable truncated = sealed;
  truncated.ciphertext.truncate(20);
  EXPECT_EQ(errorOf<TeamCryptoError>([&] { openKeyTable(truncated, teamKey, "version 3-d1"); }).kind(),
            TeamCryptoError::Kind::MalformedCiphertext);

  const QByteArray tableKey = deriveTeamSubkey(teamKey, TeamLabels::kKeyTableInfo);
  const SealedKeyTable notATable{2, sealData("[1,2]", tableKey, "ad")};
  EXPECT_EQ(errorOf<TeamCryptoError>([&] { openKeyTable(notATable, teamKey, "ad"); }).kind(),
            TeamCryptoError::Kind::KeyTableDecodingFailed);
}
