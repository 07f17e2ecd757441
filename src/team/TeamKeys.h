#pragma once

#include "team/TeamCryptoError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>

namespace brevio {

// The fixed labels every team derivation and seal mixes in. They are part of
// the wire format: every device of a team must use the same bytes.
namespace TeamLabels {
inline constexpr char kTeamSyncSalt[] = "brevio.team-sync.salt.v1";
inline constexpr char kDeviceWrapInfo[] = "brevio.team-key.device-wrap.v1";
inline constexpr char kDataKeyWrapInfo[] = "brevio.data-key.wrap.v1";
inline constexpr char kKeyTableInfo[] = "brevio.key-table.seal.v1";
inline constexpr char kRecoveryWrapInfo[] = "brevio.team-key.recovery-wrap.v1";
inline constexpr char kEpochAssociatedData[] = "brevio.team-key.epoch.v1";
inline constexpr char kPurposeAssociatedData[] = "brevio.team-record.purpose.v1";
inline constexpr char kInviteNameInfo[] = "brevio.invite.name-box.v1";
inline constexpr char kRecoveryVerifierInfo[] = "brevio.recovery.verifier.v2";
// 22 bytes: names the team-note purpose and its format version 2.
inline constexpr char kNoteAssociatedData[] = "brevio.team-note/ad/v2";
}  // namespace TeamLabels

// The team's symmetric key of one epoch: exactly 32 bytes.
struct TeamKey {
  QByteArray rawRepresentation;

  static TeamKey fromRaw(const QByteArray& bytes);  // throws TeamCryptoError::InvalidKeyLength
  bool operator==(const TeamKey&) const = default;
};

// This computer's X25519 key pair for one team slot.
class DeviceKeyPair {
 public:
  static DeviceKeyPair generate();
  // Throws InvalidKeyLength unless 32 bytes, InvalidPublicKey when refused.
  static DeviceKeyPair fromPrivateKeyData(const QByteArray& privateKeyData);

  const QByteArray& privateKeyData() const { return m_private; }
  const QByteArray& publicKeyData() const { return m_public; }

 private:
  QByteArray m_private;
  QByteArray m_public;
};

// The team key sealed for one device.
struct WrappedTeamKey {
  qint64 epoch = 0;
  QByteArray ephemeralPublicKey;
  QByteArray ciphertext;

  QJsonObject toJson() const;
  static std::optional<WrappedTeamKey> fromJson(const QJsonValue& value);
  // The form that travels as one string: base64 of the compact JSON.
  QString toText() const;
  static std::optional<WrappedTeamKey> fromText(const QString& text);

  bool operator==(const WrappedTeamKey&) const = default;
};

// Length-prefixed parts: each part's UTF-8 byte count as 4 bytes big-endian,
// then its bytes; nothing else.
QByteArray teamAssociatedData(const QStringList& parts);
// Integers enter associated data as plain decimal text.
QString decimalText(qint64 value);

QByteArray freshDataKey();
// The same bytes when they are a 32-byte X25519 public key the library
// accepts; throws InvalidKeyLength or InvalidPublicKey otherwise.
QByteArray validatedPublicKey(const QByteArray& bytes);

WrappedTeamKey wrapTeamKeyForDevice(const QByteArray& teamKey, const QByteArray& recipientPublicKey, qint64 epoch);
// The 32 team-key bytes; throws MalformedCiphertext, KeyAgreementFailed,
// DecryptionFailed or InvalidKeyLength.
QByteArray unwrapTeamKey(const WrappedTeamKey& wrapped, const DeviceKeyPair& device);

// HKDF-SHA256 under the team salt with `info`, 32 bytes out.
QByteArray deriveTeamSubkey(const QByteArray& inputKey, const QByteArray& info);

}  // namespace brevio
