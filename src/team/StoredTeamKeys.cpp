#include "team/StoredTeamKeys.h"

#include "platform/core/JsonMembers.h"
#include "team/TeamBase64.h"

#include <QJsonDocument>

namespace brevio {

namespace {
constexpr qsizetype kKeyBytes = 32;
}

std::optional<QByteArray> StoredTeamKeys::keyFor(qint64 forEpoch) const {
  if (forEpoch == epoch) return key.size() == kKeyBytes ? std::optional<QByteArray>(key) : std::nullopt;
  if (previousEpoch && *previousEpoch == forEpoch && previousKey && previousKey->size() == kKeyBytes)
    return previousKey;
  return std::nullopt;
}

std::optional<std::pair<qint64, QByteArray>> StoredTeamKeys::previousPair() const {
  if (!previousEpoch || !previousKey || previousKey->size() != kKeyBytes) return std::nullopt;
  return std::make_pair(*previousEpoch, *previousKey);
}

QJsonObject StoredTeamKeys::toJson() const {
  QJsonObject object{{QStringLiteral("epoch"), epoch}, {QStringLiteral("key"), toBase64Text(key)}};
  if (previousEpoch) object.insert(QStringLiteral("previousEpoch"), *previousEpoch);
  if (previousKey) object.insert(QStringLiteral("previousKey"), toBase64Text(*previousKey));
  return object;
}

std::optional<StoredTeamKeys> StoredTeamKeys::fromJson(const QJsonValue& value) {
  JsonMembers reader(value);
  StoredTeamKeys stored;
  stored.epoch = reader.integer("epoch");
  stored.key = requiredBase64(reader, "key");
  stored.previousEpoch = reader.optionalInteger("previousEpoch");
  stored.previousKey = optionalBase64(reader, "previousKey");
  if (!reader.ok()) return std::nullopt;
  return stored;
}

QString StoredTeamKeys::toSecretText() const { return base64JsonText(toJson()); }

std::optional<StoredTeamKeys> StoredTeamKeys::fromSecretText(const QString& text) {
  const auto object = jsonObjectFromBase64Text(text);
  if (!object) return std::nullopt;
  return fromJson(*object);
}

}  // namespace brevio
