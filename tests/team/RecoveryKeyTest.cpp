#include "team/RecoveryKey.h"

#include "team/TeamKeys.h"

#include <gtest/gtest.h>

using namespace brevio;

namespace {

TeamCryptoError parseFailure(const QString& text) {
  try {
    RecoveryKey::fromText(text);
  } catch (const TeamCryptoError& error) {
    return error;
  }
  ADD_FAILURE() << "parsed: " << text.toStdString();
  return TeamCryptoError(TeamCryptoError::Kind::KeyTableEncodingFailed);
}

}  // namespace

TEST(RecoveryKey, TextHasTheTagAndNineGroupsAndReadsBackInEveryForgivenForm) {
  const RecoveryKey key = RecoveryKey::generate();
  const QString text = key.text();
  ASSERT_EQ(text.size(), 65);
  EXPECT_TRUE(text.startsWith("T1-"));
  EXPECT_EQ(text.split('-').size(), 10);
  QString typedWithLetters = text.mid(3);
  typedWithLetters.replace('0', 'o').replace('1', 'l');
  const QString forms[] = {text, text.toLower(), QString(text).replace('-', ' '), QString(text).remove('-'),
                           text.mid(3), typedWithLetters, QString(text).replace('-', QChar(0x2011))};
  for (const QString& form : forms) EXPECT_EQ(RecoveryKey::fromText(form).secret, key.secret) << form.toStdString();
}

TEST(RecoveryKey, ParsingNamesTheFirstProblem) {
  const QString text = RecoveryKey::generate().text();
  EXPECT_EQ(parseFailure(text.left(text.size() - 1)).reason(), "expected 54 characters after the prefix, got 53");
  QString withU = text;
  withU[3] = 'U';
  EXPECT_EQ(parseFailure(withU).reason(), QString::fromUtf8("unexpected character “U”"));
  EXPECT_EQ(parseFailure(text.left(10) + "\n" + text.mid(11)).kind(), TeamCryptoError::Kind::MalformedRecoveryKey);

  // Changing the last character changes only checksum bits.
  QString changed = text;
  changed[changed.size() - 1] = changed.back() == 'A' ? 'B' : 'A';
  EXPECT_EQ(parseFailure(changed).kind(), TeamCryptoError::Kind::RecoveryKeyChecksumMismatch);
}

TEST(RecoveryKey, ChecksumIsTheFirstFourteenBitsOfTheDigest) {
  // SHA-256 of 32 zero bytes begins 66 68 7a…: (0x66 << 6) | (0x68 >> 2).
  EXPECT_EQ(recoveryKeyChecksum(QByteArray(32, '\0')), (0x66 << 6) | (0x68 >> 2));
}

TEST(RecoveryKey, VerifierAndFingerprintAreStableAndDistinct) {
  const QByteArray secret = RecoveryKey::generate().secret;
  EXPECT_EQ(recoveryVerifier(secret), recoveryVerifier(secret));
  EXPECT_EQ(recoveryVerifier(secret).size(), 32);
  EXPECT_NE(recoveryVerifier(secret), recoveryVerifier(RecoveryKey::generate().secret));
  const QString fingerprint = recoveryVerifierFingerprint(secret);
  EXPECT_EQ(fingerprint.size(), 64);
  EXPECT_EQ(fingerprint, fingerprint.toLower());
  EXPECT_EQ(fingerprint, fingerprintOfVerifierText(recoveryVerifierText(secret)));
  EXPECT_NE(fingerprint, QString::fromLatin1(recoveryVerifier(secret).toHex()));
}

TEST(RecoveryKey, RecoveryWrapsDifferAndCarryTheirEpoch) {
  const QByteArray teamKey = freshDataKey();
  const QByteArray secret = RecoveryKey::generate().secret;
  const RecoveryWrappedTeamKey first = wrapTeamKeyForRecovery(teamKey, secret, 6);
  const RecoveryWrappedTeamKey second = wrapTeamKeyForRecovery(teamKey, secret, 6);
  EXPECT_EQ(first.epoch, 6);
  EXPECT_EQ(first.ciphertext.size(), 60);
  EXPECT_NE(first.ciphertext, second.ciphertext);
}
