#include "team/QueuedOperation.h"

#include "platform/core/ReferenceDate.h"

#include <QJsonArray>

namespace brevio {

QJsonObject QueuedOperation::toJson() const {
  QJsonObject object{{"id", id},
                     {"noteId", noteId},
                     {"markdown", markdown},
                     {"sharedWith", QJsonArray::fromStringList(sharedWith)},
                     {"isTombstone", isTombstone},
                     {"queuedAt", referenceSeconds(queuedAt)}};
  if (baseVersion) object.insert("baseVersion", *baseVersion);
  return object;
}

std::optional<QueuedOperation> QueuedOperation::fromJson(const QJsonObject& object) {
  const QJsonValue id = object.value("id");
  const QJsonValue noteId = object.value("noteId");
  const QJsonValue markdown = object.value("markdown");
  const QJsonValue sharedWith = object.value("sharedWith");
  const QJsonValue isTombstone = object.value("isTombstone");
  const QJsonValue queuedAt = object.value("queuedAt");
  const QJsonValue baseVersion = object.value("baseVersion");
  if (!id.isString() || !noteId.isString() || !markdown.isString() || !sharedWith.isArray() ||
      !isTombstone.isBool() || !queuedAt.isDouble())
    return std::nullopt;
  if (!baseVersion.isUndefined() && !baseVersion.isNull() && !baseVersion.isString()) return std::nullopt;
  QueuedOperation operation;
  for (const QJsonValue& audience : sharedWith.toArray()) {
    if (!audience.isString()) return std::nullopt;
    operation.sharedWith.append(audience.toString());
  }
  operation.id = id.toString();
  operation.noteId = noteId.toString();
  operation.markdown = markdown.toString();
  operation.isTombstone = isTombstone.toBool();
  operation.queuedAt = dateFromReferenceSeconds(queuedAt.toDouble());
  if (baseVersion.isString()) operation.baseVersion = baseVersion.toString();
  return operation;
}

QString conflictKey(const QString& noteId, const std::optional<QString>& baseVersion) {
  return noteId + QChar(0x0001) + baseVersion.value_or(QString());
}

}  // namespace brevio
