#include "devices/PhoneSyncLedger.h"

#include "platform/core/JsonMembers.h"
#include "platform/core/ReferenceDate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>

namespace brevio {

namespace {

// An object whose members keep the order they were added in (QJsonObject
// sorts them).
class OrderedObject {
 public:
  OrderedObject& add(const QString& key, const QByteArray& json) {
    m_members.append({key, json});
    return *this;
  }
  OrderedObject& add(const QString& key, const QJsonValue& value) { return add(key, encoded(value)); }
  OrderedObject& addDate(const QString& key, const std::optional<QDateTime>& date) {
    return date ? add(key, QJsonValue(referenceSeconds(*date))) : *this;
  }
  QByteArray json() const {
    QByteArray text = "{";
    for (const auto& [key, value] : m_members) {
      if (text.size() > 1) text += ',';
      text += encoded(key) + ':' + value;
    }
    return text + '}';
  }

 private:
  static QByteArray encoded(const QJsonValue& value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
  }
  QList<QPair<QString, QByteArray>> m_members;
};

template <typename Record, typename Encode>
QByteArray mapJson(const QMap<QString, Record>& map, Encode encode) {
  OrderedObject object;
  for (auto it = map.cbegin(); it != map.cend(); ++it) object.add(it.key(), encode(it.value()));
  return object.json();
}

QByteArray noteJson(const PhoneSyncLedger::Note& note) {
  return OrderedObject().add(QStringLiteral("fileName"), note.fileName).add(QStringLiteral("version"), note.version).json();
}

QByteArray captureJson(const PhoneSyncLedger::Capture& capture) {
  return OrderedObject()
      .add(QStringLiteral("captureId"), capture.captureId)
      .addDate(QStringLiteral("sentAt"), capture.sentAt)
      .addDate(QStringLiteral("deliveredAt"), capture.deliveredAt)
      .json();
}

QByteArray deleteJson(const PhoneSyncLedger::Delete& entry) {
  return OrderedObject()
      .add(QStringLiteral("version"), entry.version)
      .addDate(QStringLiteral("requestedAt"), entry.requestedAt)
      .add(QStringLiteral("queued"), entry.queued)
      .json();
}

std::optional<QDateTime> optionalDate(JsonMembers& members, const char* key) {
  const auto seconds = members.optionalNumber(key);
  return seconds ? std::optional(dateFromReferenceSeconds(*seconds)) : std::nullopt;
}

std::optional<PhoneSyncLedger::Note> readNote(const QJsonValue& value) {
  JsonMembers members(value);
  PhoneSyncLedger::Note note{members.text("fileName"), members.text("version")};
  return members.ok() ? std::optional(note) : std::nullopt;
}

std::optional<PhoneSyncLedger::Capture> readCapture(const QJsonValue& value) {
  JsonMembers members(value);
  PhoneSyncLedger::Capture capture;
  capture.captureId = members.text("captureId");
  capture.sentAt = optionalDate(members, "sentAt");
  capture.deliveredAt = optionalDate(members, "deliveredAt");
  return members.ok() ? std::optional(capture) : std::nullopt;
}

std::optional<PhoneSyncLedger::Delete> readDelete(const QJsonValue& value) {
  JsonMembers members(value);
  PhoneSyncLedger::Delete entry;
  entry.version = members.text("version");
  entry.requestedAt = dateFromReferenceSeconds(members.number("requestedAt"));
  entry.queued = members.flag("queued");
  return members.ok() ? std::optional(entry) : std::nullopt;
}

template <typename Record, typename Read>
std::optional<QMap<QString, Record>> readMap(const QJsonValue& value, Read read) {
  if (!value.isObject()) return std::nullopt;
  QMap<QString, Record> map;
  const QJsonObject object = value.toObject();
  for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
    const std::optional<Record> record = read(it.value());
    if (!record) return std::nullopt;
    map.insert(it.key(), *record);
  }
  return map;
}

}  // namespace

QByteArray PhoneSyncLedger::toJson() const {
  OrderedObject object;
  object.add(QStringLiteral("notes"), mapJson(notes, noteJson));
  object.add(QStringLiteral("captures"), mapJson(captures, captureJson));
  object.addDate(QStringLiteral("lastSyncAt"), lastSyncAt);
  if (deletes) object.add(QStringLiteral("deletes"), mapJson(*deletes, deleteJson));
  if (macCanDelete) object.add(QStringLiteral("macCanDelete"), QJsonValue(*macCanDelete));
  if (replicaSchema) object.add(QStringLiteral("replicaSchema"), QJsonValue(*replicaSchema));
  return object.json();
}

std::optional<PhoneSyncLedger> PhoneSyncLedger::fromJson(const QByteArray& json) {
  const QJsonDocument document = QJsonDocument::fromJson(json);
  JsonMembers members(document.object());
  if (!document.isObject()) return std::nullopt;
  PhoneSyncLedger ledger;
  ledger.notes = members.required(members.read("notes", [](const QJsonValue& v) { return readMap<Note>(v, readNote); }));
  ledger.captures =
      members.required(members.read("captures", [](const QJsonValue& v) { return readMap<Capture>(v, readCapture); }));
  ledger.lastSyncAt = optionalDate(members, "lastSyncAt");
  ledger.deletes = members.read("deletes", [](const QJsonValue& v) { return readMap<Delete>(v, readDelete); });
  ledger.macCanDelete = members.optionalFlag("macCanDelete");
  ledger.replicaSchema = members.optionalInteger("replicaSchema");
  if (!members.ok()) return std::nullopt;
  return ledger;
}

}  // namespace brevio
