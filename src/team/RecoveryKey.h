#pragma once

#include "team/TeamCryptoError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace brevio {

// The team's recovery secret: 32 random bytes people keep outside the
// program. Its text form is a version tag and nine groups of six Crockford
// base-32 characters carrying the secret and a 14-bit checksum.
struct RecoveryKey {
  QByteArray secret;

  static RecoveryKey generate();
  // Forgives case, separators (hyphen, space, no-break space, non-breaking
  // hyphen, zero-width space), a missing tag and O/I/L typed for 0/1.
  // Throws MalformedRecoveryKey or RecoveryKeyChecksumMismatch.
  static RecoveryKey fromText(const QString& text);
  QString text() const;

  static constexpr char kVersionTag[] = "T1";
};

// The first 14 bits of SHA-256 over the secret.
int recoveryKeyChecksum(const QByteArray& secret);

// The team key sealed under the recovery secret; only ever written.
struct RecoveryWrappedTeamKey {
  qint64 epoch = 0;
  QByteArray ciphertext;

  QJsonObject toJson() const;
  QString toText() const;  // base64 of the compact JSON
  bool operator==(const RecoveryWrappedTeamKey&) const = default;
};

RecoveryWrappedTeamKey wrapTeamKeyForRecovery(const QByteArray& teamKey, const QByteArray& recoverySecret,
                                              qint64 epoch);

// What a Recovery Kit shows and prints.
struct RecoveryKitInfo {
  QString teamName;
  QString teamId;
  QString key;
  QDateTime created;
  bool operator==(const RecoveryKitInfo&) const = default;
};

// How the service and the members recognise the current recovery secret
// without learning it: HKDF of the secret (sent as base64, version 2), and
// the lower-case hex SHA-256 of that base64 text.
inline constexpr int kRecoveryVerifierVersion = 2;
QByteArray recoveryVerifier(const QByteArray& recoverySecret);
QString recoveryVerifierText(const QByteArray& recoverySecret);
QString recoveryVerifierFingerprint(const QByteArray& recoverySecret);
QString fingerprintOfVerifierText(const QString& verifierText);

}  // namespace brevio
