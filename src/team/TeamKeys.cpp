#include "team/TeamKeys.h"

#include "platform/core/Crypto.h"
#include "platform/core/JsonMembers.h"
#include "team/TeamBase64.h"

#include <QJsonDocument>
#include <QtEndian>

namespace brevio {

const char* TeamCryptoError::what() const noexcept {
  switch (m_kind) {
    case Kind::InvalidKeyLength: return "team crypto: a key is not 32 bytes long";
    case Kind::MalformedRecoveryKey: return "team crypto: the recovery key is malformed";
    case Kind::InvalidBase64: return "team crypto: a public key is not base64";
    case Kind::InvalidPublicKey: return "team crypto: a public key was refused";
    case Kind::KeyAgreementFailed: return "team crypto: the key agreement failed";
    case Kind::MalformedCiphertext: return "team crypto: a sealed box is malformed";
    case Kind::DecryptionFailed: return "team crypto: a sealed box did not open";
    case Kind::RecoveryKeyChecksumMismatch: return "team crypto: the recovery key's checksum does not match";
    case Kind::KeyTableEncodingFailed: return "team crypto: the key table could not be encoded";
    case Kind::KeyTableDecodingFailed: return "team crypto: the key table could not be decoded";
  }
  return "team crypto error";
}

namespace {

QByteArray label(const char* text) { return QByteArray(text); }

}  // namespace

TeamKey TeamKey::fromRaw(const QByteArray& bytes) {
  if (bytes.size() != crypto::kKeyBytes) throw TeamCryptoError::invalidKeyLength(static_cast<int>(bytes.size()));
  return TeamKey{bytes};
}

DeviceKeyPair DeviceKeyPair::generate() { return fromPrivateKeyData(crypto::randomBytes(crypto::kKeyBytes)); }

DeviceKeyPair DeviceKeyPair::fromPrivateKeyData(const QByteArray& privateKeyData) {
  if (privateKeyData.size() != crypto::kKeyBytes)
    throw TeamCryptoError::invalidKeyLength(static_cast<int>(privateKeyData.size()));
  const std::optional<QByteArray> publicKey = crypto::x25519PublicKey(privateKeyData);
  if (!publicKey) throw TeamCryptoError(TeamCryptoError::Kind::InvalidPublicKey);
  DeviceKeyPair pair;
  pair.m_private = privateKeyData;
  pair.m_public = *publicKey;
  return pair;
}

QJsonObject WrappedTeamKey::toJson() const {
  return QJsonObject{{QStringLiteral("epoch"), epoch},
                     {QStringLiteral("ephemeralPublicKey"), toBase64Text(ephemeralPublicKey)},
                     {QStringLiteral("ciphertext"), toBase64Text(ciphertext)}};
}

std::optional<WrappedTeamKey> WrappedTeamKey::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  WrappedTeamKey wrapped;
  wrapped.epoch = reader.integer("epoch");
  wrapped.ephemeralPublicKey = requiredBase64(reader, "ephemeralPublicKey");
  wrapped.ciphertext = requiredBase64(reader, "ciphertext");
  if (!reader.ok()) return std::nullopt;
  return wrapped;
}

QString WrappedTeamKey::toText() const { return base64JsonText(toJson()); }

std::optional<WrappedTeamKey> WrappedTeamKey::fromText(const QString& text) {
  const auto object = jsonObjectFromBase64Text(text);
  if (!object) return std::nullopt;
  return fromJson(*object);
}

QByteArray teamAssociatedData(const QStringList& parts) {
  QByteArray out;
  for (const QString& part : parts) {
    const QByteArray utf8 = part.toUtf8();
    char length[4];
    qToBigEndian(static_cast<quint32>(utf8.size()), length);
    out.append(length, 4);
    out.append(utf8);
  }
  return out;
}

QString decimalText(qint64 value) { return QString::number(value); }

QByteArray freshDataKey() { return crypto::randomBytes(crypto::kKeyBytes); }

QByteArray validatedPublicKey(const QByteArray& bytes) {
  if (bytes.size() != crypto::kKeyBytes) throw TeamCryptoError::invalidKeyLength(static_cast<int>(bytes.size()));
  if (!crypto::acceptsX25519PublicKey(bytes)) throw TeamCryptoError(TeamCryptoError::Kind::InvalidPublicKey);
  return bytes;
}

QByteArray deriveTeamSubkey(const QByteArray& inputKey, const QByteArray& info) {
  return crypto::hkdfSha256(inputKey, label(TeamLabels::kTeamSyncSalt), info, crypto::kKeyBytes);
}

namespace {

QByteArray epochAssociatedData(qint64 epoch) {
  return teamAssociatedData({QString::fromLatin1(TeamLabels::kEpochAssociatedData), decimalText(epoch)});
}

}  // namespace

WrappedTeamKey wrapTeamKeyForDevice(const QByteArray& teamKey, const QByteArray& recipientPublicKey, qint64 epoch) {
  const DeviceKeyPair ephemeral = DeviceKeyPair::generate();
  const std::optional<QByteArray> shared = crypto::x25519SharedSecret(ephemeral.privateKeyData(), recipientPublicKey);
  if (!shared) throw TeamCryptoError(TeamCryptoError::Kind::KeyAgreementFailed);
  const QByteArray key =
      deriveTeamSubkey(*shared, label(TeamLabels::kDeviceWrapInfo) + ephemeral.publicKeyData() + recipientPublicKey);
  WrappedTeamKey wrapped;
  wrapped.epoch = epoch;
  wrapped.ephemeralPublicKey = ephemeral.publicKeyData();
  wrapped.ciphertext = crypto::seal(crypto::Aead::ChaCha20Poly1305, key, teamKey, epochAssociatedData(epoch));
  return wrapped;
}

QByteArray unwrapTeamKey(const WrappedTeamKey& wrapped, const DeviceKeyPair& device) {
  if (!crypto::acceptsX25519PublicKey(wrapped.ephemeralPublicKey))
    throw TeamCryptoError(TeamCryptoError::Kind::MalformedCiphertext);
  const std::optional<QByteArray> shared =
      crypto::x25519SharedSecret(device.privateKeyData(), wrapped.ephemeralPublicKey);
  if (!shared) throw TeamCryptoError(TeamCryptoError::Kind::KeyAgreementFailed);
  const QByteArray key = deriveTeamSubkey(
      *shared, label(TeamLabels::kDeviceWrapInfo) + wrapped.ephemeralPublicKey + device.publicKeyData());
  const crypto::Opened opened =
      crypto::open(crypto::Aead::ChaCha20Poly1305, key, wrapped.ciphertext, epochAssociatedData(wrapped.epoch));
  if (!opened.plaintext)
    throw TeamCryptoError(opened.failure == crypto::OpenFailure::Malformed ? TeamCryptoError::Kind::MalformedCiphertext
                                                                          : TeamCryptoError::Kind::DecryptionFailed);
  if (opened.plaintext->size() != crypto::kKeyBytes)
    throw TeamCryptoError::invalidKeyLength(static_cast<int>(opened.plaintext->size()));
  return *opened.plaintext;
}

}  // namespace brevio
