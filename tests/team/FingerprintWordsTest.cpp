#include "team/EnrollProof.h"
#include "team/FingerprintWords.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace brevio;

TEST(FingerprintWords, TableHasTwoHundredFiftySixSortedDistinctShortWords) {
  const QStringList& table = fingerprintWordTable();
  ASSERT_EQ(table.size(), 256);
  QStringList sorted = table;
  sorted.sort();
  sorted.removeDuplicates();
  EXPECT_EQ(sorted, table);
  const QRegularExpression word(QStringLiteral("^[a-z]{4,8}$"));
  for (const QString& entry : table) EXPECT_TRUE(word.match(entry).hasMatch()) << entry.toStdString();
  EXPECT_EQ(QByteArray(FingerprintLabels::kDomain).size(), 25);
}

TEST(FingerprintWords, WordsComeFromTheLabelledDigestOfTheKey) {
  const QByteArray key(32, '\x07');
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray(FingerprintLabels::kDomain) + key, QCryptographicHash::Sha256);
  QStringList expected;
  for (int index = 0; index < 6; ++index) expected.append(fingerprintWordTable().at(quint8(digest.at(index))));
  EXPECT_EQ(fingerprintWords(key), expected);
  EXPECT_EQ(fingerprintWords(key), fingerprintWords(QByteArray(32, '\x07')));

  const QByteArray bare = QCryptographicHash::hash(key, QCryptographicHash::Sha256);
  QStringList unlabelled;
  for (int index = 0; index < 6; ++index) unlabelled.append(fingerprintWordTable().at(quint8(bare.at(index))));
  EXPECT_NE(fingerprintWords(key), unlabelled);
  EXPECT_NE(fingerprintWords(key), fingerprintWords(QByteArray(32, '\x08')));
}

TEST(FingerprintWords, MatchNeedsTheSameWordsInTheSameOrder) {
  const QStringList words{"able", "acid", "acorn"};
  EXPECT_TRUE(fingerprintMatches(words, words));
  EXPECT_TRUE(fingerprintMatches({}, {}));
  EXPECT_FALSE(fingerprintMatches(words, {"acid", "able", "acorn"}));
  EXPECT_FALSE(fingerprintMatches(words, {"able", "acid"}));
  EXPECT_FALSE(fingerprintMatches(words, {"Able", "acid", "acorn"}));
}

TEST(EnrollProof, SecretTextIsUnpaddedBase64UrlAndReadsBack) {
  for (int round = 0; round < 50; ++round) {
    QByteArray secret(32, Qt::Uninitialized);
    for (int index = 0; index < 32; ++index) secret[index] = char((round * 37 + index * 101) & 0xff);
    const QString text = inviteSecretText(secret);
    EXPECT_EQ(text.size(), 43);
    EXPECT_FALSE(text.contains('+') || text.contains('/') || text.contains('='));
    EXPECT_EQ(inviteSecretBytes(text), secret);
  }
  EXPECT_EQ(inviteSecretBytes(QStringLiteral("a")), std::nullopt);
  EXPECT_EQ(inviteSecretBytes(QStringLiteral("ab$d")), std::nullopt);
}

TEST(EnrollProof, ProofIsLowerCaseHexHmacOfTheKeyTextAndComparesExactly) {
  const QByteArray secret(32, '\x2a');
  const QString keyText = QStringLiteral("c29tZSBwdWJsaWMga2V5IHRleHQ=");
  const QString proof = makeEnrollProof(secret, keyText);
  EXPECT_EQ(proof, QString::fromLatin1(
                       QMessageAuthenticationCode::hash(keyText.toUtf8(), secret, QCryptographicHash::Sha256).toHex()));
  EXPECT_EQ(proof.size(), 64);
  EXPECT_TRUE(enrollProofMatches(inviteSecretText(secret), keyText, proof));
  QString lastChanged = proof;
  lastChanged[63] = lastChanged[63] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
  EXPECT_FALSE(enrollProofMatches(inviteSecretText(secret), keyText, lastChanged));
  EXPECT_FALSE(enrollProofMatches(inviteSecretText(secret), keyText, proof.toUpper()));
  EXPECT_FALSE(enrollProofMatches(inviteSecretText(secret), keyText, proof.left(63)));
  EXPECT_FALSE(enrollProofMatches(QStringLiteral("!!"), keyText, proof));
}
