#include "team/TeamKeys.h"

#include <gtest/gtest.h>

using namespace brevio;

namespace {

TeamCryptoError::Kind failureOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const TeamCryptoError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "no TeamCryptoError";
  return TeamCryptoError::Kind::KeyTableEncodingFailed;
}

}  // namespace

TEST(TeamAssociatedData, PrefixesEachPartWithItsUtf8ByteCount) {
  EXPECT_EQ(teamAssociatedData({"ab", "7"}).toHex(), QByteArray("00000002616200000001" "37"));
  EXPECT_TRUE(teamAssociatedData({}).isEmpty());
  EXPECT_EQ(teamAssociatedData({"", ""}), QByteArray(8, '\0'));
  EXPECT_EQ(teamAssociatedData({QString::fromUtf8("é")}).toHex(), QByteArray("00000002c3a9"));
  EXPECT_EQ(decimalText(1), "1");
  EXPECT_EQ(decimalText(-12), "-12");
}

TEST(TeamKeys, AWrappedTeamKeyOpensOnlyForItsDevice) {
  const QByteArray teamKey = freshDataKey();
  const DeviceKeyPair device = DeviceKeyPair::generate();
  const WrappedTeamKey wrapped = wrapTeamKeyForDevice(teamKey, device.publicKeyData(), 3);
  EXPECT_EQ(wrapped.epoch, 3);
  EXPECT_EQ(wrapped.ciphertext.size(), 60);
  EXPECT_EQ(unwrapTeamKey(wrapped, device), teamKey);
  EXPECT_EQ(failureOf([&] { unwrapTeamKey(wrapped, DeviceKeyPair::generate()); }),
            TeamCryptoError::Kind::DecryptionFailed);

  const WrappedTeamKey again = wrapTeamKeyForDevice(teamKey, device.publicKeyData(), 3);
  EXPECT_NE(again.ephemeralPublicKey, wrapped.ephemeralPublicKey);
  EXPECT_NE(again.ciphertext, wrapped.ciphertext);
  EXPECT_EQ(unwrapTeamKey(again, device), teamKey);
}

TEST(TeamKeys, AlteredOrTruncatedWrapsFailWithTheirErrors) {
  const DeviceKeyPair device = DeviceKeyPair::generate();
  const WrappedTeamKey wrapped = wrapTeamKeyForDevice(freshDataKey(), device.publicKeyData(), 1);
  WrappedTeamKey otherEpoch = wrapped;
  otherEpoch.epoch = 2;
  WrappedTeamKey short27 = wrapped;
  short27.ciphertext.truncate(27);
  WrappedTeamKey flipped = wrapped;
  flipped.ciphertext[20] = static_cast<char>(flipped.ciphertext[20] ^ 0x80);
  WrappedTeamKey shortEphemeral = wrapped;
  shortEphemeral.ephemeralPublicKey.chop(1);
  const std::pair<WrappedTeamKey, TeamCryptoError::Kind> cases[] = {
      {otherEpoch, TeamCryptoError::Kind::DecryptionFailed},
      {short27, TeamCryptoError::Kind::MalformedCiphertext},
      {flipped, TeamCryptoError::Kind::DecryptionFailed},
      {shortEphemeral, TeamCryptoError::Kind::MalformedCiphertext},
  };
  for (const auto& [record, kind] : cases) EXPECT_EQ(failureOf([&] { unwrapTeamKey(record, device); }), kind);
}

TEST(TeamKeys, AWrapOfTheWrongLengthOpensButIsRefused) {
  const DeviceKeyPair device = DeviceKeyPair::generate();
  const WrappedTeamKey wrapped = wrapTeamKeyForDevice(QByteArray(16, 'k'), device.publicKeyData(), 1);
  try {
    unwrapTeamKey(wrapped, device);
    FAIL() << "a 16-byte key was accepted";
  } catch (const TeamCryptoError& error) {
    EXPECT_EQ(error, TeamCryptoError::invalidKeyLength(16));
    EXPECT_EQ(error.expected(), 32);
  }
}

TEST(TeamKeys, KeysOfTheWrongLengthAreRefused) {
  EXPECT_EQ(failureOf([] { validatedPublicKey(QByteArray(33, 1)); }), TeamCryptoError::Kind::InvalidKeyLength);
  EXPECT_EQ(failureOf([] { TeamKey::fromRaw({}); }), TeamCryptoError::Kind::InvalidKeyLength);
  EXPECT_EQ(failureOf([] { DeviceKeyPair::fromPrivateKeyData(QByteArray(31, 1)); }),
            TeamCryptoError::Kind::InvalidKeyLength);
  const DeviceKeyPair device = DeviceKeyPair::generate();
  EXPECT_EQ(DeviceKeyPair::fromPrivateKeyData(device.privateKeyData()).publicKeyData(), device.publicKeyData());
  EXPECT_EQ(validatedPublicKey(device.publicKeyData()), device.publicKeyData());
}

TEST(TeamKeys, WrappedTeamKeyJsonNeedsEveryMemberAndIgnoresUnknownOnes) {
  const DeviceKeyPair device = DeviceKeyPair::generate();
  const WrappedTeamKey wrapped = wrapTeamKeyForDevice(freshDataKey(), device.publicKeyData(), 7);
  EXPECT_EQ(WrappedTeamKey::fromText(wrapped.toText()), wrapped);
  QJsonObject json = wrapped.toJson();
  json.insert("extra", true);
  EXPECT_EQ(WrappedTeamKey::fromJson(json), wrapped);
  json.remove("ephemeralPublicKey");
  EXPECT_FALSE(WrappedTeamKey::fromJson(json));
  QJsonObject notBase64 = wrapped.toJson();
  notBase64.insert("ciphertext", "not base64!");
  EXPECT_FALSE(WrappedTeamKey::fromJson(notBase64));
}
