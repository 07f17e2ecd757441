#include "team/EnrollProof.h"

#include "platform/core/Crypto.h"
#include "team/TeamBase64.h"

namespace brevio {

QString inviteSecretText(const QByteArray& secret) {
  return QString::fromLatin1(secret.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> inviteSecretBytes(const QString& text) {
  QString standard = text;
  standard.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
  while (standard.size() % 4 != 0) standard.append(QLatin1Char('='));
  return fromBase64Text(standard);
}

QString makeEnrollProof(const QByteArray& secret, const QString& publicKeyText) {
  return QString::fromLatin1(crypto::hmacSha256(secret, publicKeyText.toUtf8()).toHex());
}

bool enrollProofsEqual(const QString& expected, const QString& presented) {
  return crypto::constantTimeEqual(expected.toUtf8(), presented.toUtf8());
}

bool enrollProofMatches(const QString& secretText, const QString& publicKeyText, const QString& presented) {
  const auto secret = inviteSecretBytes(secretText);
  return secret && enrollProofsEqual(makeEnrollProof(*secret, publicKeyText), presented);
}

}  // namespace brevio
