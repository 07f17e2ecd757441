#include "team/VaultPublisherIndex.h"

#include "platform/core/JsonMembers.h"
#include "platform/core/ReferenceDate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace brevio {

QJsonValue PublishEntry::toJson() const {
  QJsonObject object{{QStringLiteral("syncId"), syncId},
                     {QStringLiteral("path"), path},
                     {QStringLiteral("digest"), digest},
                     {QStringLiteral("sharedWith"), QJsonArray::fromStringList(sharedWith)},
                     {QStringLiteral("oversize"), oversize}};
  if (publishedVersion) object.insert(QStringLiteral("publishedVersion"), *publishedVersion);
  if (publishedDigest) object.insert(QStringLiteral("publishedDigest"), *publishedDigest);
  return object;
}

std::optional<PublishEntry> PublishEntry::fromJson(const QJsonValue& value) {
  JsonMembers members(value);
  PublishEntry entry;
  entry.syncId = members.text("syncId");
  entry.path = members.text("path");
  entry.digest = members.text("digest");
  entry.sharedWith = members.textList("sharedWith");
  entry.oversize = members.flag("oversize");
  entry.publishedVersion = members.optionalText("publishedVersion");
  entry.publishedDigest = members.optionalText("publishedDigest");
  if (!members.ok()) return std::nullopt;
  return entry;
}

QByteArray PublishIndex::toJson() const {
  QJsonObject entryObjects;
  for (auto it = entries.cbegin(); it != entries.cend(); ++it) entryObjects.insert(it.key(), it->toJson());
  QJsonObject object{{QStringLiteral("entries"), entryObjects},
                     {QStringLiteral("materializedCaptures"), QJsonArray::fromStringList(materializedCaptures)}};
  if (lastSweepAt) object.insert(QStringLiteral("lastSweepAt"), referenceSeconds(*lastSweepAt));
  if (capabilitiesAudience)
    object.insert(QStringLiteral("capabilitiesAudience"), QJsonArray::fromStringList(*capabilitiesAudience));
  // QJsonObject keeps its keys sorted, so the file has sorted keys throughout.
  return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::optional<PublishIndex> PublishIndex::fromJson(const QByteArray& json) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  JsonMembers members(object);
  PublishIndex index;
  index.materializedCaptures = members.textList("materializedCaptures");
  if (const auto seconds = members.optionalNumber("lastSweepAt")) index.lastSweepAt = dateFromReferenceSeconds(*seconds);
  index.capabilitiesAudience = members.optionalTextList("capabilitiesAudience");
  const QJsonValue entryValues = object.value(QStringLiteral("entries"));
  if (!members.ok() || !entryValues.isObject()) return std::nullopt;
  const QJsonObject entryObjects = entryValues.toObject();
  for (auto it = entryObjects.constBegin(); it != entryObjects.constEnd(); ++it) {
    auto entry = PublishEntry::fromJson(it.value());
    if (!entry) return std::nullopt;
    index.entries.insert(it.key(), *entry);
  }
  return index;
}

}  // namespace brevio
