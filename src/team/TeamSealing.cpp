#include "team/TeamSealing.h"

#include "platform/core/Crypto.h"
#include "platform/core/JsonMembers.h"
#include "team/TeamBase64.h"
#include "team/TeamSyncError.h"

#include <QJsonDocument>
#include <QStringDecoder>

namespace brevio {

namespace {

QByteArray openOrThrow(const QByteArray& box, const QByteArray& key, const QByteArray& associatedData) {
  const crypto::Opened opened = crypto::open(crypto::Aead::ChaCha20Poly1305, key, box, associatedData);
  if (opened.plaintext) return *opened.plaintext;
  throw TeamCryptoError(opened.failure == crypto::OpenFailure::Malformed ? TeamCryptoError::Kind::MalformedCiphertext
                                                                        : TeamCryptoError::Kind::DecryptionFailed);
}

QByteArray dataKeyWrappingKey(const QByteArray& teamKey) {
  return deriveTeamSubkey(teamKey, QByteArray(TeamLabels::kDataKeyWrapInfo));
}

QByteArray keyTableKey(const QByteArray& teamKey) {
  return deriveTeamSubkey(teamKey, QByteArray(TeamLabels::kKeyTableInfo));
}

QByteArray teamNameAssociatedData(const QString& teamId, qint64 epoch) {
  return teamAssociatedData({QString::fromLatin1(TeamLabels::kPurposeAssociatedData), teamId,
                             QStringLiteral("team-name"), decimalText(epoch)});
}

QString lenientUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);  // replaces invalid sequences with U+FFFD
  return decoder.decode(bytes);
}

}  // namespace

QJsonObject WrappedDataKey::toJson() const {
  QJsonObject object{{QStringLiteral("epoch"), epoch},
                     {QStringLiteral("keyEpoch"), keyEpoch},
                     {QStringLiteral("ciphertext"), toBase64Text(ciphertext)}};
  if (previous) object.insert(QStringLiteral("previous"), toBase64Text(*previous));
  return object;
}

std::optional<WrappedDataKey> WrappedDataKey::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  WrappedDataKey key;
  key.epoch = reader.integer("epoch");
  key.keyEpoch = reader.optionalInteger("keyEpoch").value_or(key.epoch);
  key.ciphertext = requiredBase64(reader, "ciphertext");
  key.previous = optionalBase64(reader, "previous");
  if (!reader.ok()) return std::nullopt;
  return key;
}

QJsonObject SealedEnvelope::toJson() const {
  return QJsonObject{{QStringLiteral("wrappedDataKey"), wrappedDataKey.toJson()},
                     {QStringLiteral("ciphertext"), toBase64Text(ciphertext)}};
}

std::optional<SealedEnvelope> SealedEnvelope::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  SealedEnvelope envelope;
  envelope.wrappedDataKey = reader.record<WrappedDataKey>("wrappedDataKey");
  envelope.ciphertext = requiredBase64(reader, "ciphertext");
  if (!reader.ok()) return std::nullopt;
  return envelope;
}

QJsonObject KeyTable::toJson() const {
  QJsonObject entryObject;
  for (auto it = entries.cbegin(); it != entries.cend(); ++it) entryObject.insert(it.key(), it.value().toJson());
  QJsonObject deviceObject;
  for (auto it = devices.cbegin(); it != devices.cend(); ++it) deviceObject.insert(it.key(), it.value());
  return QJsonObject{{QStringLiteral("entries"), entryObject}, {QStringLiteral("devices"), deviceObject}};
}

std::optional<KeyTable> KeyTable::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  KeyTable table;
  const QJsonValue entries = object.value(QStringLiteral("entries"));
  if (!entries.isUndefined()) {
    if (!entries.isObject()) return std::nullopt;
    const QJsonObject entryObject = entries.toObject();
    for (auto it = entryObject.begin(); it != entryObject.end(); ++it) {
      auto entry = WrappedDataKey::fromJson(it.value());
      if (!entry) return std::nullopt;
      table.entries.insert(it.key(), *entry);
    }
  }
  const QJsonValue devices = object.value(QStringLiteral("devices"));
  if (!devices.isUndefined()) {
    const auto map = jsonTextMap(devices);
    if (!map) return std::nullopt;
    table.devices = *map;
  }
  return table;
}

QJsonObject SealedKeyTable::toJson() const {
  return QJsonObject{{QStringLiteral("epoch"), epoch}, {QStringLiteral("ciphertext"), toBase64Text(ciphertext)}};
}

std::optional<SealedKeyTable> SealedKeyTable::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  SealedKeyTable sealed;
  sealed.epoch = reader.integer("epoch");
  sealed.ciphertext = requiredBase64(reader, "ciphertext");
  if (!reader.ok()) return std::nullopt;
  return sealed;
}

QByteArray sealData(const QByteArray& plaintext, const QByteArray& key, const QByteArray& associatedData) {
  return crypto::seal(crypto::Aead::ChaCha20Poly1305, key, plaintext, associatedData);
}

QByteArray openData(const QByteArray& box, const QByteArray& key, const QByteArray& associatedData) {
  return openOrThrow(box, key, associatedData);
}

QByteArray openSealedBox(const QByteArray& box, const QByteArray& derivedKey) {
  return openOrThrow(box, derivedKey, {});
}

QByteArray wrapDataKey(const QByteArray& dataKey, const QByteArray& teamKey) {
  return crypto::seal(crypto::Aead::ChaCha20Poly1305, dataKeyWrappingKey(teamKey), dataKey, {});
}

QByteArray unwrapDataKey(const QByteArray& wrapped, const QByteArray& teamKey) {
  const QByteArray key = openSealedBox(wrapped, dataKeyWrappingKey(teamKey));
  if (key.size() != crypto::kKeyBytes) throw TeamCryptoError::invalidKeyLength(static_cast<int>(key.size()));
  return key;
}

QString sealEnvelope(const QString& name, const QByteArray& teamKey, qint64 epoch, const QString& teamId) {
  const QByteArray dataKey = freshDataKey();
  SealedEnvelope envelope;
  envelope.wrappedDataKey = WrappedDataKey{epoch, epoch, wrapDataKey(dataKey, teamKey), std::nullopt};
  envelope.ciphertext = sealData(name.toUtf8(), dataKey, teamNameAssociatedData(teamId, epoch));
  return base64JsonText(envelope.toJson());
}

QString openEnvelope(const QString& text, const QByteArray& teamKey, const QString& teamId, qint64 epoch) {
  const auto bytes = fromBase64Text(text);
  if (!bytes) throw TeamSyncError::malformedResponse(QStringLiteral("field is not base64"));
  const QJsonDocument document = QJsonDocument::fromJson(*bytes);
  const auto envelope = document.isObject() ? SealedEnvelope::fromJson(document.object()) : std::nullopt;
  if (!envelope) throw TeamSyncError::malformedResponse(QStringLiteral("could not decode SealedEnvelope"));
  const QByteArray dataKey = unwrapDataKey(envelope->wrappedDataKey.ciphertext, teamKey);
  const qint64 sealedEpoch = envelope->wrappedDataKey.epoch;
  QList<QByteArray> candidates{teamNameAssociatedData(teamId, epoch)};
  if (sealedEpoch != epoch) candidates.append(teamNameAssociatedData(teamId, sealedEpoch));
  candidates.append(teamNameAssociatedData(QString(), sealedEpoch));
  for (const QByteArray& associatedData : candidates) {
    const crypto::Opened opened =
        crypto::open(crypto::Aead::ChaCha20Poly1305, dataKey, envelope->ciphertext, associatedData);
    if (opened.plaintext) return lenientUtf8(*opened.plaintext);
  }
  throw TeamCryptoError(TeamCryptoError::Kind::DecryptionFailed);
}

SealedKeyTable sealKeyTable(const KeyTable& table, const QByteArray& teamKey, qint64 epoch,
                            const QByteArray& associatedData) {
  const QByteArray json = QJsonDocument(table.toJson()).toJson(QJsonDocument::Compact);
  return SealedKeyTable{epoch, sealData(json, keyTableKey(teamKey), associatedData)};
}

KeyTable openKeyTable(const SealedKeyTable& sealed, const QByteArray& teamKey, const QByteArray& associatedData) {
  const QByteArray json = openOrThrow(sealed.ciphertext, keyTableKey(teamKey), associatedData);
  const QJsonDocument document = QJsonDocument::fromJson(json);
  const auto table = document.isObject() ? KeyTable::fromJson(document.object()) : std::nullopt;
  if (!table) throw TeamCryptoError(TeamCryptoError::Kind::KeyTableDecodingFailed);
  return *table;
}

}  // namespace brevio
