#include "team/TeamShareDecisions.h"

#include "platform/core/FileSafety.h"
#include "platform/core/ReferenceDate.h"
#include "team/SharedNotesStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace brevio {

TeamShareDecisions TeamShareDecisions::fresh(const QDateTime& now) {
  TeamShareDecisions decisions;
  decisions.since = now;
  return decisions;
}

QByteArray TeamShareDecisions::toJson() const {
  QJsonArray privateArray;
  for (const QString& path : privateNotes) privateArray.append(path);
  QJsonObject sharedObject;
  for (auto it = shared.begin(); it != shared.end(); ++it)
    sharedObject.insert(it.key(), QJsonObject{{"noteId", it->noteId},
                                              {"digest", it->digest},
                                              {"publishedAt", referenceSeconds(it->publishedAt)}});
  QJsonObject seenObject;
  for (auto it = seen.begin(); it != seen.end(); ++it) seenObject.insert(it.key(), it.value());
  const QJsonObject root{{"since", referenceSeconds(since)},
                         {"privateNotes", privateArray},
                         {"shared", sharedObject},
                         {"seen", seenObject}};
  return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<TeamShareDecisions> TeamShareDecisions::fromJson(const QByteArray& json) {
  const QJsonDocument document = QJsonDocument::fromJson(json);
  if (!document.isObject()) return std::nullopt;
  const QJsonObject root = document.object();
  const QJsonValue since = root.value("since");
  const QJsonValue privateNotes = root.value("privateNotes");
  const QJsonValue shared = root.value("shared");
  const QJsonValue seen = root.value("seen");
  if (!since.isDouble() || !privateNotes.isArray() || !shared.isObject() || !seen.isObject()) return std::nullopt;

  TeamShareDecisions decisions;
  decisions.since = dateFromReferenceSeconds(since.toDouble());
  for (const QJsonValue& path : privateNotes.toArray()) {
    if (!path.isString()) return std::nullopt;
    decisions.privateNotes.insert(path.toString());
  }
  const QJsonObject sharedObject = shared.toObject();
  for (auto it = sharedObject.begin(); it != sharedObject.end(); ++it) {
    const QJsonObject entry = it.value().toObject();
    const QJsonValue noteId = entry.value("noteId");
    const QJsonValue digest = entry.value("digest");
    const QJsonValue publishedAt = entry.value("publishedAt");
    if (!it.value().isObject() || !noteId.isString() || !digest.isString() || !publishedAt.isDouble())
      return std::nullopt;
    decisions.shared.insert(it.key(), {noteId.toString(), digest.toString(),
                                       dateFromReferenceSeconds(publishedAt.toDouble())});
  }
  const QJsonObject seenObject = seen.toObject();
  for (auto it = seenObject.begin(); it != seenObject.end(); ++it) {
    if (!it.value().isString()) return std::nullopt;
    decisions.seen.insert(it.key(), it.value().toString());
  }
  return decisions;
}

std::optional<TeamShareDecisions> TeamShareDecisions::read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return fromJson(file.readAll());
}

bool TeamShareDecisions::write(const QString& path, QString* error) const {
  if (!makeOwnerOnlyFolder(QFileInfo(path).absolutePath())) {
    if (error) *error = QStringLiteral("could not create the folder of ") + path;
    return false;
  }
  const WriteOutcome outcome = writeFileAtomically(path, toJson());
  if (!outcome.ok && error) *error = outcome.error;
  return outcome.ok;
}

}  // namespace brevio
