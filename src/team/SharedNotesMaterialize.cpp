// The writes sync makes in a slot's shared section: pulled notes, deletions,
// refused edits kept as forks, and conflict copies the user resolved.
#include "team/SharedNotesStore.h"

#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"
#include "team/BlobVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <stdexcept>

namespace brevio {

BREVIO_LOG_CATEGORY(lcSharedNotes, "SharedNotes")

namespace {

constexpr int kMaxNumberedNames = 1000;

QString upperUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString fileStamp(const QDateTime& time) {
  return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HHmmss'Z'"));
}

QString isoStamp(const QDateTime& time) {
  return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

void removeEntriesOf(QList<SharedNotesStore::Entry>& entries, const QString& noteId) {
  entries.removeIf([&](const SharedNotesStore::Entry& entry) { return entry.noteId == noteId; });
}

const SharedNotesStore::Entry* firstEntryOf(const QList<SharedNotesStore::Entry>& entries, const QString& noteId) {
  for (const SharedNotesStore::Entry& entry : entries)
    if (entry.noteId == noteId) return &entry;
  return nullptr;
}

}  // namespace

bool SharedNotesStore::isNameTaken(const QString& fileName, const QList<Entry>& list) const {
  for (const Entry& entry : list)
    if (entry.fileName == fileName) return true;
  return QFileInfo::exists(filePath(fileName));
}

QString SharedNotesStore::newNoteFileName(const QString& noteId, const QList<Entry>& list) const {
  const QString first = sanitizedFileName(noteId);
  if (!isNameTaken(first, list)) return first;
  const QString stem = first.chopped(3);
  for (int n = 2; n <= kMaxNumberedNames; ++n) {
    const QString candidate = stem + u' ' + QString::number(n) + QStringLiteral(".md");
    if (!isNameTaken(candidate, list)) return candidate;
  }
  return stem + u' ' + upperUuid() + QStringLiteral(".md");
}

bool SharedNotesStore::hasLocalEdits(const Entry& entry) const {
  if (!entry.baseDigest) return false;
  const std::optional<QString> text = readText(entry);
  return text && digest(*text) != *entry.baseDigest;
}

SharedNotesStore::Entry SharedNotesStore::noteEntry(const PulledNote& note, const QString& fileName,
                                                    const QDateTime& now) const {
  Entry entry;
  entry.noteId = note.noteId;
  entry.name = note.noteId;
  entry.version = note.version;
  entry.authorDeviceId = versionWriter(note.version);
  entry.updatedAt = now;
  entry.fileName = fileName;
  entry.baseDigest = digest(note.markdown);
  entry.sharedAt = note.sharedAt;
  return entry;
}

SharedNotesStore::MaterializeOutcome SharedNotesStore::materialize(const PulledNote& note, const QDateTime& now) {
  QList<Entry> list = entries();
  const Entry* found = firstEntryOf(list, note.noteId);
  if (!found) {
    const QString fileName = newNoteFileName(note.noteId, list);
    writeFile(note.markdown, fileName);
    list.append(noteEntry(note, fileName, now));
    saveIndex(list);
    return {Outcome::adopted, std::nullopt};
  }
  const Entry existing = *found;
  if (existing.version == note.version) return {Outcome::unchanged, std::nullopt};
  const std::optional<QString> text = readText(existing);
  if (text && *text == note.markdown) {
    removeEntriesOf(list, note.noteId);
    list.append(noteEntry(note, existing.fileName, now));
    saveIndex(list);
    return {Outcome::adopted, std::nullopt};
  }
  for (const Entry& copy : list) {
    if (copy.conflictOf != note.noteId || copy.version != note.version) continue;
    if (QFileInfo::exists(filePath(copy.fileName))) return {Outcome::unchanged, std::nullopt};
    writeFile(note.markdown, copy.fileName);
    return {Outcome::conflictCopy, copy};
  }
  if (hasLocalEdits(existing)) {
    const CopyNames names = numberedCopyNames(existing, list);
    Entry copy = noteEntry(note, names.fileName, now);
    copy.noteId = names.identity;
    copy.name = names.name;
    copy.conflictOf = note.noteId;
    copy.conflictPending = true;
    copy.sharedAt.reset();
    list.append(copy);
    saveIndex(list);
    writeFile(note.markdown, names.fileName);
    qCInfo(lcSharedNotes).noquote() << QStringLiteral("conflict copy for %1 kept as %2").arg(note.noteId, names.name);
    return {Outcome::conflictCopy, copy};
  }
  writeFile(note.markdown, existing.fileName);
  removeEntriesOf(list, note.noteId);
  list.append(noteEntry(note, existing.fileName, now));
  saveIndex(list);
  return {Outcome::adopted, std::nullopt};
}

SharedNotesStore::CopyNames SharedNotesStore::numberedCopyNames(const Entry& note, const QList<Entry>& list) const {
  const QString stem = note.fileName.endsWith(QStringLiteral(".md")) ? note.fileName.chopped(3) : note.fileName;
  const auto taken = [&](const QString& identity, const QString& fileName) {
    for (const Entry& entry : list)
      if (entry.noteId == identity || entry.fileName == fileName) return true;
    return QFileInfo::exists(filePath(fileName));
  };
  for (int n = 1; n <= kMaxNumberedNames; ++n) {
    const QString label = n == 1 ? QStringLiteral("(conflict copy)") : QStringLiteral("(conflict copy %1)").arg(n);
    const QString identity = note.noteId + QStringLiteral("#conflict-copy#") + QString::number(n);
    const QString fileName = stem + u' ' + label + QStringLiteral(".md");
    if (!taken(identity, fileName)) return {identity, note.name + u' ' + label, fileName};
  }
  const QString uuid = upperUuid();
  return {note.noteId + QStringLiteral("#conflict-copy#") + uuid, note.name + QStringLiteral(" (conflict copy)"),
          stem + QStringLiteral(" (conflict copy ") + uuid + QStringLiteral(").md")};
}

SharedNotesStore::CopyNames SharedNotesStore::stampedCopyNames(const QString& noteId, const QDateTime& now,
                                                                 const QList<Entry>& list) const {
  const QString base = fileStamp(now);
  QString stamp = base;
  const auto used = [&](const QString& candidate) {
    const QString identity = noteId + QStringLiteral("#conflict#") + candidate;
    return std::any_of(list.begin(), list.end(), [&](const Entry& entry) { return entry.noteId == identity; });
  };
  for (int k = 2; used(stamp); ++k) stamp = base + u'-' + QString::number(k);
  return {noteId + QStringLiteral("#conflict#") + stamp, QStringLiteral("Conflicted copy ") + isoStamp(now),
          sanitizedFileName(noteId).chopped(3) + QStringLiteral("--conflicted-") + stamp + QStringLiteral(".md")};
}

QSet<QString> SharedNotesStore::releaseConflictIfGone() {
  QList<Entry> list = entries();
  QList<Entry> gone;
  for (const Entry& entry : list)
    if (entry.conflictPending.value_or(false) && !QFileInfo::exists(filePath(entry.fileName))) gone.append(entry);
  if (!gone.isEmpty()) {
    QSet<QString> goneIds;
    for (const Entry& entry : gone) goneIds.insert(entry.noteId);
    list.removeIf([&](const Entry& entry) { return goneIds.contains(entry.noteId); });
    saveIndex(list);
    for (const Entry& entry : gone)
      qCInfo(lcSharedNotes).noquote()
          << QStringLiteral("conflict copy %1 is gone — %2 syncs again").arg(entry.name, entry.conflictOf.value_or(QString()));
  }
  QSet<QString> held;
  for (const Entry& entry : list)
    if (entry.conflictPending.value_or(false) && entry.conflictOf) held.insert(*entry.conflictOf);
  return held;
}

bool SharedNotesStore::applyTombstone(const QString& noteId, const QString& version, const QDateTime& now) {
  QList<Entry> list = entries();
  const Entry* found = firstEntryOf(list, noteId);
  if (!found) return true;
  const Entry existing = *found;
  if (!existing.version.isEmpty()) {
    const auto deletion = versionCounter(version);
    const auto here = versionCounter(existing.version);
    if (!deletion || !here || *here >= *deletion) {
      qCInfo(lcSharedNotes).noquote()
          << QStringLiteral("dropping a tombstone for %1 at %2: the note here is not older").arg(noteId, version);
      return true;
    }
  }
  const auto path = resolvedInside(sharedFolder(), existing.fileName);
  if (path && hasLocalEdits(existing)) {
    const CopyNames names = stampedCopyNames(noteId, now, list);
    const QString target = filePath(names.fileName);
    QFile::remove(target);
    if (!QFile::rename(*path, target)) {
      qCCritical(lcSharedNotes).noquote()
          << QStringLiteral("could not keep the local edits of %1: %2").arg(noteId, QStringLiteral("the file could not be moved"));
      return false;
    }
    const std::optional<QString> localText = readText(Entry{.fileName = names.fileName});
    Entry copy;
    copy.noteId = names.identity;
    copy.name = names.name;
    copy.authorDeviceId = existing.authorDeviceId;
    copy.updatedAt = now;
    copy.fileName = names.fileName;
    copy.conflictOf = noteId;
    copy.baseDigest = digest(localText.value_or(QString()));
    removeEntriesOf(list, noteId);
    list.append(copy);
    try {
      saveIndex(list);
    } catch (...) {
      QFile::rename(target, *path);
      throw;
    }
    qCInfo(lcSharedNotes).noquote()
        << QStringLiteral("%1 was deleted by its owner — the local edits stay as %2").arg(noteId, names.name);
    return true;
  }
  if (path) {
    QFile file(*path);
    if (!file.remove() && file.exists()) {
      qCCritical(lcSharedNotes).noquote() << QStringLiteral("could not delete %1: %2").arg(noteId, file.errorString());
      return false;
    }
  }
  removeEntriesOf(list, noteId);
  saveIndex(list);
  return true;
}

SharedNotesStore::Entry SharedNotesStore::forkConflict(const QString& noteId, const QString& local,
                                                       const QString& remote, const QString& remoteVersion,
                                                       const QDateTime& now) {
  QList<Entry> list = entries();
  const Entry* found = firstEntryOf(list, noteId);
  const std::optional<Entry> existing = found ? std::optional<Entry>(*found) : std::nullopt;
  QStringList keep{local};
  if (existing && hasLocalEdits(*existing)) {
    const std::optional<QString> fileText = readText(*existing);
    if (fileText && *fileText != local && *fileText != remote) keep.append(*fileText);
  }
  std::optional<Entry> localFork;
  for (const QString& text : keep) {
    std::optional<Entry> fork;
    for (const Entry& entry : list) {
      if (entry.conflictOf != noteId) continue;
      if (readText(entry) == text) {
        fork = entry;
        break;
      }
    }
    if (!fork) {
      const CopyNames names = stampedCopyNames(noteId, now, list);
      writeFile(text, names.fileName);
      Entry made;
      made.noteId = names.identity;
      made.name = names.name;
      made.authorDeviceId = existing ? existing->authorDeviceId : QString();
      made.updatedAt = now;
      made.fileName = names.fileName;
      made.conflictOf = noteId;
      made.baseDigest = digest(text);
      list.append(made);
      fork = made;
    }
    if (!localFork) localFork = fork;
  }
  const QString fileName = existing ? existing->fileName : sanitizedFileName(noteId);
  writeFile(remote, fileName);
  removeEntriesOf(list, noteId);
  Entry note;
  note.noteId = noteId;
  note.name = noteId;
  note.version = remoteVersion;
  note.authorDeviceId = versionWriter(remoteVersion);
  note.updatedAt = now;
  note.fileName = fileName;
  note.baseDigest = digest(remote);
  list.append(note);
  saveIndex(list);
  qCInfo(lcSharedNotes).noquote() << QStringLiteral("conflict fork for %1 kept as %2").arg(noteId, localFork->name);
  return *localFork;
}

}  // namespace brevio
