#include "team/ConflictJournal.h"

#include "platform/core/FileSafety.h"
#include "team/DamagedFile.h"
#include "team/QueuedOperation.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace brevio {

namespace {

std::optional<ConflictJournal::Entry> entryFromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  const QJsonValue noteId = object.value("noteId");
  const QJsonValue version = object.value("version");
  const QJsonValue markdown = object.value("markdown");
  const QJsonValue base = object.value("baseVersion");
  if (!noteId.isString() || !version.isString() || !markdown.isString()) return std::nullopt;
  if (!base.isUndefined() && !base.isNull() && !base.isString()) return std::nullopt;
  ConflictJournal::Entry entry{noteId.toString(), std::nullopt, version.toString(), markdown.toString()};
  if (base.isString()) entry.baseVersion = base.toString();
  return entry;
}

QJsonObject entryToJson(const ConflictJournal::Entry& entry) {
  QJsonObject object{{"noteId", entry.noteId}, {"version", entry.version}, {"markdown", entry.markdown}};
  if (entry.baseVersion) object.insert("baseVersion", *entry.baseVersion);
  return object;
}

}  // namespace

ConflictJournal::ConflictJournal(TeamPaths paths) : m_paths(std::move(paths)) {}

QString ConflictJournal::path() const { return m_paths.root + QStringLiteral("/queue-conflicts.json"); }

std::optional<QList<ConflictJournal::Entry>> ConflictJournal::read(bool* damaged) const {
  *damaged = false;
  QFile file(path());
  if (!file.exists()) return QList<Entry>();
  if (!file.open(QIODevice::ReadOnly)) {
    *damaged = true;
    return std::nullopt;
  }
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  *damaged = true;
  if (!document.isArray()) return std::nullopt;
  QList<Entry> entries;
  for (const QJsonValue& value : document.array()) {
    auto entry = entryFromJson(value);
    if (!entry) return std::nullopt;
    entries.append(std::move(*entry));
  }
  *damaged = false;
  return entries;
}

QList<ConflictJournal::Entry> ConflictJournal::load() const {
  bool damaged = false;
  return read(&damaged).value_or(QList<Entry>());
}

void ConflictJournal::write(const QList<Entry>& entries) {
  QJsonArray array;
  for (const Entry& entry : entries) array.append(entryToJson(entry));
  if (!QDir().mkpath(m_paths.root)) throw std::runtime_error("the sync folder cannot be made");
  const WriteOutcome outcome = writeFileAtomically(path(), QJsonDocument(array).toJson(QJsonDocument::Compact));
  if (!outcome.ok) throw std::runtime_error(outcome.error.toStdString());
}

void ConflictJournal::record(const Entry& entry) {
  bool damaged = false;
  QList<Entry> entries = read(&damaged).value_or(QList<Entry>());
  if (damaged && !keepDamagedFileAside(path()))
    throw std::runtime_error("the damaged conflict journal could not be kept aside");
  entries.removeIf([&](const Entry& old) { return old.noteId == entry.noteId && old.baseVersion == entry.baseVersion; });
  entries.append(entry);
  write(entries);
}

void ConflictJournal::prune(const QSet<QString>& keeping) {
  bool damaged = false;
  const std::optional<QList<Entry>> entries = read(&damaged);
  if (!entries) return;
  QList<Entry> kept;
  for (const Entry& entry : *entries)
    if (keeping.contains(conflictKey(entry.noteId, entry.baseVersion))) kept.append(entry);
  if (kept.size() == entries->size()) return;
  if (!kept.isEmpty()) {
    write(kept);
    return;
  }
  QFile file(path());
  if (!file.remove() && file.exists()) throw std::runtime_error(file.errorString().toStdString());
}

}  // namespace brevio
