#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <utility>

namespace brevio {

// The team key this computer persisted, with the previous epoch's key, kept
// as base64 of this JSON in the slot's secret "team-key-material".
struct StoredTeamKeys {
  qint64 epoch = 0;
  QByteArray key;
  std::optional<qint64> previousEpoch;
  std::optional<QByteArray> previousKey;

  // The current key for its epoch, the previous one for its own; only keys
  // of exactly 32 bytes. A broken current key is not replaced by the previous.
  std::optional<QByteArray> keyFor(qint64 forEpoch) const;
  std::optional<std::pair<qint64, QByteArray>> previousPair() const;

  QJsonObject toJson() const;
  static std::optional<StoredTeamKeys> fromJson(const QJsonValue& value);
  QString toSecretText() const;
  static std::optional<StoredTeamKeys> fromSecretText(const QString& text);

  bool operator==(const StoredTeamKeys&) const = default;
};

}  // namespace brevio
