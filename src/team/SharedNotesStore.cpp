#include "team/SharedNotesStore.h"

#include "platform/core/FileSafety.h"
#include "platform/core/ReferenceDate.h"
#include "team/DamagedFile.h"
#include "vault/VaultStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <stdexcept>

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
  entry.baseDigest = text("baseDigest");
  if (object.value("conflictPending").isBool()) entry.conflictPending = object.value("conflictPending").toBool();
  entry.sharedAt = dateValue(object.value("sharedAt"));
  return entry;
}

QJsonObject SharedNotesStore::Entry::toJson() const {
  QJsonObject object{{"noteId", noteId},
                     {"name", name},
                     {"version", version},
                     {"authorDeviceId", authorDeviceId},
                     {"updatedAt", referenceSeconds(updatedAt)},
                     {"fileName", fileName}};
  if (conflictOf) object.insert("conflictOf", *conflictOf);
  if (baseDigest) object.insert("baseDigest", *baseDigest);
  if (conflictPending) object.insert("conflictPending", *conflictPending);
  if (sharedAt) object.insert("sharedAt", referenceSeconds(*sharedAt));
  return object;
}

SharedNotesStore::SharedNotesStore(TeamPaths paths) : m_paths(std::move(paths)) {}

QString SharedNotesStore::sharedFolder() const { return m_paths.root + QStringLiteral("/shared"); }

QString SharedNotesStore::sharedIndexPath() const { return sharedFolder() + QStringLiteral("/index.json"); }

const QList<SharedNotesStore::Entry>& SharedNotesStore::entries() {
  if (m_index) return *m_index;
  m_index.emplace();
  m_indexDamaged = false;
  const auto bytes = readSlotFile(sharedIndexPath());
  if (!bytes) {
    m_indexDamaged = QFileInfo::exists(sharedIndexPath());
    return *m_index;
  }
  m_indexDamaged = true;
  const QJsonDocument document = QJsonDocument::fromJson(*bytes);
  if (!document.isObject() || !document.object().value("entries").isArray()) return *m_index;
  QList<Entry> decoded;
  for (const QJsonValue& value : document.object().value("entries").toArray()) {
    auto entry = Entry::fromJson(value);
    if (!entry) return *m_index;  // one bad entry makes the whole index undecodable
    decoded.append(std::move(*entry));
  }
  m_index = std::move(decoded);
  m_indexDamaged = false;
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
  return readText(*found);
}

std::optional<QString> SharedNotesStore::readText(const Entry& entry) const {
  // The index is a file the user can reach: its names must stay inside.
  const auto path = resolvedInside(sharedFolder(), entry.fileName);
  if (!path) return std::nullopt;
  const auto bytes = readSlotFile(*path);
  if (!bytes) return std::nullopt;
  return QString::fromUtf8(*bytes);
}

qsizetype SharedNotesStore::conflictCopyCount() {
  const QList<Entry>& all = entries();
  return std::count_if(all.begin(), all.end(), [](const Entry& entry) { return entry.conflictOf.has_value(); });
}

QString SharedNotesStore::filePath(const QString& fileName) const { return sharedFolder() + u'/' + fileName; }

void SharedNotesStore::writeFile(const QString& text, const QString& fileName) {
  if (!QDir().mkpath(sharedFolder())) throw std::runtime_error("the shared folder cannot be made");
  const auto path = resolvedInside(sharedFolder(), fileName);
  if (!path) throw std::runtime_error("a shared note's file name leaves its folder");
  const WriteOutcome outcome = writeFileAtomically(*path, text.toUtf8());
  if (!outcome.ok) throw std::runtime_error(outcome.error.toStdString());
}

void SharedNotesStore::saveIndex(const QList<Entry>& list) {
  if (!QDir().mkpath(sharedFolder())) throw std::runtime_error("the shared folder cannot be made");
  if (!m_index) entries();
  if (m_indexDamaged && QFileInfo::exists(sharedIndexPath()) && !keepDamagedFileAside(sharedIndexPath()))
    throw std::runtime_error("the damaged shared index could not be kept aside");
  QJsonArray array;
  for (const Entry& entry : list) array.append(entry.toJson());
  const QJsonDocument document(QJsonObject{{"entries", array}});
  const WriteOutcome outcome = writeFileAtomically(sharedIndexPath(), document.toJson(QJsonDocument::Indented));
  if (!outcome.ok) throw std::runtime_error(outcome.error.toStdString());
  m_index = list;
  m_indexDamaged = false;
}

QString SharedNotesStore::digest(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString SharedNotesStore::sanitizedFileName(const QString& text) {
  QString name;
  QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  for (qsizetype end = characters.toNextBoundary(); end != -1; end = characters.toNextBoundary()) {
    const QStringView character = QStringView(text).sliced(start, end - start);
    start = end;
    // A character is judged by its first code point; its combining marks
    // go with it.
    const char32_t first = character.toUcs4().value(0);
    const bool keeps = QChar::isLetterOrNumber(first) || (character.size() == 1 && (first == U'-' || first == U'_'));
    if (keeps)
      name.append(character);
    else
      name.append(u'_');
  }
  if (name.isEmpty()) name = QStringLiteral("note");
  return name + QStringLiteral(".md");
}

bool SharedNotesStore::canNameFile(const QString& noteId) {
  // 255 bytes a name; a conflict copy adds "--conflicted-" and a stamp of 18.
  constexpr qsizetype kLongestName = 255 - 40;
  return sanitizedFileName(noteId).toUtf8().size() <= kLongestName;
}

std::optional<QByteArray> SharedNotesStore::readSlotFile(const QString& path) {
  VaultStore::NoteBytes read = VaultStore::readNoteBytes(path, kMaxFileBytes);
  if (read.status != VaultStore::NoteBytes::Status::ok) return std::nullopt;
  return std::move(read.bytes);
}

}  // namespace brevio
