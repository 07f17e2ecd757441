#include "team/SharedNotesStore.h"

#include "platform/core/FileSafety.h"
#include "platform/core/ReferenceDate.h"
#include "vault/VaultStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace brevio {

namespace {

std::optional<QDateTime> dateValue(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  return dateFromReferenceSeconds(value.toDouble());
}

}  // namespace

std::optional<SharedNotesStore::Entry> SharedNotesStore::Entry::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  const auto text = [&](const char* key) -> std::optional<QString> {
    const QJsonValue member = object.value(QLatin1String(key));
    if (!member.isString()) return std::nullopt;
    return member.toString();
  };
  Entry entry;
  const auto noteId = text("noteId");
  const auto name = text("name");
  const auto version = text("version");
  const auto author = text("authorDeviceId");
  const auto fileName = text("fileName");
  const auto updatedAt = dateValue(object.value("updatedAt"));
  if (!noteId || !name || !version || !author || !fileName || !updatedAt) return std::nullopt;
  entry.noteId = *noteId;
  entry.name = *name;
  entry.version = *version;
  entry.authorDeviceId = *author;
  entry.fileName = *fileName;
  entry.updatedAt = *updatedAt;
  entry.conflictOf = text("conflictOf");
  entry.sharedAt = dateValue(object.value("sharedAt"));
  return entry;
}

SharedNotesStore::SharedNotesStore(TeamPaths paths) : m_paths(std::move(paths)) {}

QString SharedNotesStore::sharedFolder() const { return m_paths.root + QStringLiteral("/shared"); }

QString SharedNotesStore::sharedIndexPath() const { return sharedFolder() + QStringLiteral("/index.json"); }

const QList<SharedNotesStore::Entry>& SharedNotesStore::entries() {
  if (m_index) return *m_index;
  m_index.emplace();
  const auto bytes = readSlotFile(sharedIndexPath());
  if (!bytes) return *m_index;
  const QJsonDocument document = QJsonDocument::fromJson(*bytes);
  if (!document.isObject() || !document.object().value("entries").isArray()) return *m_index;
  QList<Entry> decoded;
  for (const QJsonValue& value : document.object().value("entries").toArray()) {
    auto entry = Entry::fromJson(value);
    if (!entry) return *m_index;  // one bad entry makes the whole index undecodable
    decoded.append(std::move(*entry));
  }
  m_index = std::move(decoded);
  return *m_index;
}

std::optional<SharedNotesStore::Entry> SharedNotesStore::entry(const QString& noteId) {
  for (const Entry& candidate : entries())
    if (candidate.noteId == noteId) return candidate;
  return std::nullopt;
}

std::optional<QString> SharedNotesStore::markdown(const QString& noteId) {
  const auto found = entry(noteId);
  if (!found) return std::nullopt;
  // The file name comes from a synced index: it must stay inside the folder.
  const auto path = resolvedInside(sharedFolder(), found->fileName);
  if (!path) return std::nullopt;
  const auto bytes = readSlotFile(*path);
  if (!bytes) return std::nullopt;
  return QString::fromUtf8(*bytes);
}

std::optional<QByteArray> SharedNotesStore::readSlotFile(const QString& path) {
  VaultStore::NoteBytes read = VaultStore::readNoteBytes(path, kMaxFileBytes);
  if (read.status != VaultStore::NoteBytes::Status::ok) return std::nullopt;
  return std::move(read.bytes);
}

}  // namespace brevio
