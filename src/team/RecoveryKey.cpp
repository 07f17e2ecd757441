#include "team/RecoveryKey.h"

#include "platform/core/Crypto.h"
#include "team/TeamBase64.h"
#include "team/TeamKeys.h"

#include <QJsonDocument>
#include <QStringList>

namespace brevio {

namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr int kGroups = 9;
constexpr int kGroupLength = 6;
constexpr int kCharacters = kGroups * kGroupLength;  // 54

int valueOf(QChar character) {
  if (character == QLatin1Char('O')) return 0;
  if (character == QLatin1Char('I') || character == QLatin1Char('L')) return 1;
  for (int index = 0; index < 32; ++index)
    if (character == QLatin1Char(kAlphabet[index])) return index;
  return -1;
}

}  // namespace

int recoveryKeyChecksum(const QByteArray& secret) {
  const QByteArray digest = crypto::sha256(secret);
  return (static_cast<quint8>(digest[0]) << 6) | (static_cast<quint8>(digest[1]) >> 2);
}

RecoveryKey RecoveryKey::generate() { return RecoveryKey{crypto::randomBytes(crypto::kKeyBytes)}; }

QString RecoveryKey::text() const {
  // 256 secret bits and 14 checksum bits: 270 bits, 54 characters of 5 bits.
  QString characters;
  quint32 accumulator = 0;
  int pending = 0;
  const auto push = [&](quint32 value, int bits) {
    accumulator = (accumulator << bits) | value;
    pending += bits;
    while (pending >= 5) {
      characters.append(QLatin1Char(kAlphabet[(accumulator >> (pending - 5)) & 0x1f]));
      pending -= 5;
    }
    accumulator &= (1u << pending) - 1;
  };
  for (const char byte : secret) push(static_cast<quint8>(byte), 8);
  push(static_cast<quint32>(recoveryKeyChecksum(secret)), 14);
  QStringList groups;
  for (int group = 0; group < kGroups; ++group) groups.append(characters.mid(group * kGroupLength, kGroupLength));
  return QString::fromLatin1(kVersionTag) + QLatin1Char('-') + groups.join(QLatin1Char('-'));
}

RecoveryKey RecoveryKey::fromText(const QString& input) {
  QString text = input.toUpper();
  for (const QChar separator : {QChar(0x2d), QChar(0x20), QChar(0xa0), QChar(0x2011), QChar(0x200b)})
    text.remove(separator);
  if (text.startsWith(QLatin1String(kVersionTag))) text.remove(0, 2);
  // Counted as user-perceived characters, so a letter with a combining mark
  // is one character, as a person would count it.
  QStringList characters;
  for (qsizetype at = 0; at < text.size();) {
    qsizetype next = at + 1;
    if (text.at(at).isHighSurrogate() && next < text.size()) ++next;
    while (next < text.size() && text.at(next).isMark()) ++next;
    characters.append(text.mid(at, next - at));
    at = next;
  }
  if (characters.size() != kCharacters)
    throw TeamCryptoError::malformedRecoveryKey(QStringLiteral("expected %1 characters after the prefix, got %2")
                                                    .arg(kCharacters)
                                                    .arg(characters.size()));
  QByteArray secret;
  quint32 accumulator = 0;
  int pending = 0;
  for (const QString& character : characters) {
    const int value = character.size() == 1 ? valueOf(character.at(0)) : -1;
    if (value < 0)
      throw TeamCryptoError::malformedRecoveryKey(QStringLiteral("unexpected character \u201c") + character +
                                                  QStringLiteral("\u201d"));
    accumulator = (accumulator << 5) | static_cast<quint32>(value);
    pending += 5;
    if (secret.size() < crypto::kKeyBytes && pending >= 8) {
      secret.append(static_cast<char>((accumulator >> (pending - 8)) & 0xff));
      pending -= 8;
      accumulator &= (1u << pending) - 1;
    }
  }
  if (static_cast<int>(accumulator & 0x3fff) != recoveryKeyChecksum(secret))
    throw TeamCryptoError(TeamCryptoError::Kind::RecoveryKeyChecksumMismatch);
  return RecoveryKey{secret};
}

QJsonObject RecoveryWrappedTeamKey::toJson() const {
  return QJsonObject{{QStringLiteral("epoch"), epoch}, {QStringLiteral("ciphertext"), toBase64Text(ciphertext)}};
}

QString RecoveryWrappedTeamKey::toText() const { return base64JsonText(toJson()); }

RecoveryWrappedTeamKey wrapTeamKeyForRecovery(const QByteArray& teamKey, const QByteArray& recoverySecret,
                                              qint64 epoch) {
  const QByteArray key = deriveTeamSubkey(recoverySecret, QByteArray(TeamLabels::kRecoveryWrapInfo));
  const QByteArray associatedData =
      teamAssociatedData({QString::fromLatin1(TeamLabels::kEpochAssociatedData), decimalText(epoch)});
  return RecoveryWrappedTeamKey{epoch, crypto::seal(crypto::Aead::ChaCha20Poly1305, key, teamKey, associatedData)};
}

QByteArray recoveryVerifier(const QByteArray& recoverySecret) {
  return deriveTeamSubkey(recoverySecret, QByteArray(TeamLabels::kRecoveryVerifierInfo));
}

QString recoveryVerifierText(const QByteArray& recoverySecret) { return toBase64Text(recoveryVerifier(recoverySecret)); }

QString fingerprintOfVerifierText(const QString& verifierText) {
  return QString::fromLatin1(crypto::sha256(verifierText.toUtf8()).toHex());
}

QString recoveryVerifierFingerprint(const QByteArray& recoverySecret) {
  return fingerprintOfVerifierText(recoveryVerifierText(recoverySecret));
}

}  // namespace brevio
