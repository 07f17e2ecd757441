#pragma once

#include "team/TeamKeys.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace brevio {

// One item's data key sealed under the team key of an epoch. `previous` is
// the data key it replaced, sealed the same way (one step of history).
struct WrappedDataKey {
  qint64 epoch = 0;
  qint64 keyEpoch = 0;
  QByteArray ciphertext;
  std::optional<QByteArray> previous;

  QJsonObject toJson() const;
  // A missing "keyEpoch" takes the value of "epoch".
  static std::optional<WrappedDataKey> fromJson(const QJsonValue& value);
  bool operator==(const WrappedDataKey&) const = default;
};

// A short text (the team's name) sealed under a fresh data key.
struct SealedEnvelope {
  WrappedDataKey wrappedDataKey;
  QByteArray ciphertext;

  QJsonObject toJson() const;
  static std::optional<SealedEnvelope> fromJson(const QJsonValue& value);
};

// The team's data keys per shared item and its sealed device roster
// (device id to the base64 public key it is pinned to).
struct KeyTable {
  QMap<QString, WrappedDataKey> entries;
  QMap<QString, QString> devices;

  QJsonObject toJson() const;
  static std::optional<KeyTable> fromJson(const QJsonValue& value);
  bool operator==(const KeyTable&) const = default;
};

struct SealedKeyTable {
  qint64 epoch = 0;
  QByteArray ciphertext;

  QJsonObject toJson() const;
  static std::optional<SealedKeyTable> fromJson(const QJsonValue& value);
};

// ChaCha20-Poly1305 under a 32-byte key, in combined form (plaintext + 28).
QByteArray sealData(const QByteArray& plaintext, const QByteArray& key, const QByteArray& associatedData);
// Throws MalformedCiphertext (under 28 bytes) or DecryptionFailed.
QByteArray openData(const QByteArray& box, const QByteArray& key, const QByteArray& associatedData);
QByteArray openSealedBox(const QByteArray& box, const QByteArray& derivedKey);

QByteArray wrapDataKey(const QByteArray& dataKey, const QByteArray& teamKey);
// Throws MalformedCiphertext, DecryptionFailed or InvalidKeyLength.
QByteArray unwrapDataKey(const QByteArray& wrapped, const QByteArray& teamKey);

// The team name's text form: base64 of the envelope's compact JSON. An empty
// team id with epoch 1 seals a name before the team exists.
QString sealEnvelope(const QString& name, const QByteArray& teamKey, qint64 epoch, const QString& teamId);
// Throws TeamSyncError::MalformedResponse for text that is not an envelope,
// the unwrap's TeamCryptoError, or DecryptionFailed when no binding opens it.
QString openEnvelope(const QString& text, const QByteArray& teamKey, const QString& teamId, qint64 epoch);

SealedKeyTable sealKeyTable(const KeyTable& table, const QByteArray& teamKey, qint64 epoch,
                            const QByteArray& associatedData);
// Throws MalformedCiphertext, DecryptionFailed or KeyTableDecodingFailed.
KeyTable openKeyTable(const SealedKeyTable& sealed, const QByteArray& teamKey, const QByteArray& associatedData);

}  // namespace brevio
