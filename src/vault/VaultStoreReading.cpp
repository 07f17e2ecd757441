// The reading side of the vault: note files into MeetingNote values, the
// listing, single front matter values, revisions and search.

#include "vault/FolderWalk.h"
#include "vault/NoteDate.h"
#include "vault/NoteEncoding.h"
#include "vault/NoteText.h"
#include "vault/SyncRecovery.h"
#include "vault/VaultPath.h"
#include "vault/VaultStore.h"
#include "vault/YamlScalar.h"

#include "recording/RecordingStore.h"
#include "platform/core/ParallelWork.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringConverter>

#include <algorithm>

namespace brevio {

BREVIO_LOG_CATEGORY(lcVault, "Vault")

namespace VaultStore {
namespace {

constexpr QStringView kFence = u"---";

std::optional<QString> decodeNoteBytes(const QByteArray& bytes) {
  return normalizedLineEnds(NoteEncoding::decode(bytes));
}

// Calls `visit` for each line of the front matter block (the lines after a
// first line that is exactly "---", up to the next such line or the end);
// `visit` returns false to stop. False when the text has no block.
template <typename Visit>
bool forEachFrontmatterLine(QStringView text, Visit visit) {
  qsizetype newline = text.indexOf(u'\n');
  const QStringView first = newline < 0 ? text : text.first(newline);
  if (first != kFence) return false;
  while (newline >= 0) {
    const qsizetype start = newline + 1;
    newline = text.indexOf(u'\n', start);
    const QStringView line = newline < 0 ? text.sliced(start) : text.sliced(start, newline - start);
    if (line == kFence) break;
    if (!visit(line)) break;
  }
  return true;
}

// The value after "key:" when `line` begins with it.
std::optional<QStringView> keyValue(QStringView line, QStringView key) {
  if (line.size() <= key.size() || !line.startsWith(key) || line[key.size()] != u':') return std::nullopt;
  return line.sliced(key.size() + 1);
}

// The file name without its extension; a leading dot does not start one.
// A value the application wrote with quotedValue(): one pair of double quotes
// around escaped text. Other values are trimmed of `set` at both ends, as
// hand-written notes expect.
QString unquoted(QStringView value, QStringView set) {
  const QStringView t = trimmedOf(value, kSpaces);
  if (t.size() >= 2 && t.startsWith(u'"') && t.endsWith(u'"')) {
    if (auto text = yamlDecodedDoubleQuoted(t.sliced(1, t.size() - 2))) return std::move(*text);
  }
  return trimmedString(value, set);
}

QString fileStem(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot > 0 ? name.left(dot) : name;
}

}  // namespace

QString decodeNoteText(const QByteArray& bytes) { return *decodeNoteBytes(bytes); }

namespace {

// A note the application wrote while someone else's rebase stands is kept
// out of the working tree: its readers see what it wrote.
std::optional<NoteBytes> keptNoteBytes(const RootedFolder& room, const QString& relative, qint64 maxBytes,
                                       qint64 headBytes) {
  std::optional<QByteArray> kept = keptInPlaceOf(room, relative);
  if (!kept) return std::nullopt;
  NoteBytes result;
  result.size = kept->size();
  if (result.size > maxBytes) {
    result.status = NoteBytes::Status::tooLarge;
    return result;
  }
  if (headBytes >= 0 && kept->size() > headBytes) kept->truncate(headBytes);
  result.complete = kept->size() >= result.size;
  result.bytes = std::move(*kept);
  result.status = NoteBytes::Status::ok;
  return result;
}

}  // namespace

NoteBytes readNoteBytes(const RootedFolder& room, const QString& relative, qint64 maxBytes, qint64 headBytes) {
  if (std::optional<NoteBytes> kept = keptNoteBytes(room, relative, maxBytes, headBytes)) return std::move(*kept);
  NoteBytes result;
  RootedRead read = room.read(relative, maxBytes, headBytes);
  result.size = std::max<qint64>(read.size, 0);
  if (read.tooLarge) {
    result.status = NoteBytes::Status::tooLarge;
    return result;
  }
  if (!read.bytes) {
    const EntryKind kind = room.entry(relative).kind;
    result.status = kind == EntryKind::other || kind == EntryKind::symbolicLink ? NoteBytes::Status::notRegular
                                                                                 : NoteBytes::Status::unreadable;
    return result;
  }
  result.bytes = std::move(*read.bytes);
  result.complete = headBytes < 0 || result.bytes.size() >= read.size;
  result.status = NoteBytes::Status::ok;
  return result;
}

NoteBytes readNoteBytes(const QString& file, qint64 maxBytes, qint64 headBytes) {
  const std::optional<VaultPath> path = readablePathOf(file);
  if (!path) return {};
  return readNoteBytes(path->room, path->relative, maxBytes, headBytes);
}

std::optional<QString> readText(const RootedFolder& room, const QString& relative) {
  NoteBytes read = readNoteBytes(room, relative, kMaxNoteFileBytes);
  if (read.status != NoteBytes::Status::ok) return std::nullopt;
  return decodeNoteBytes(read.bytes);
}

std::optional<QString> readText(const QString& file) {
  const std::optional<VaultPath> path = readablePathOf(file);
  if (!path) return std::nullopt;
  return readText(path->room, path->relative);
}

namespace {

std::optional<MeetingNote> noteFrom(const QString& id, std::optional<QString> text) {
  if (!text) return std::nullopt;
  FrontMatter front = parseFrontmatter(*text, fileStem(id));
  return MeetingNote{id,           std::move(front.title), std::move(front.summary), front.date, std::move(*text),
                     std::move(front.tags), front.recovered, std::move(front.attendees)};
}

}  // namespace

std::optional<MeetingNote> readNote(const QString& file) { return noteFrom(file, readText(file)); }

FrontMatter parseFrontmatter(const QString& text, const QString& fallbackTitle) {
  FrontMatter front;
  front.title = fallbackTitle;
  forEachFrontmatterLine(text, [&front](QStringView line) {
    if (const auto title = keyValue(line, u"title")) {
      front.title = unquoted(*title, u" \"");
    } else if (const auto summary = keyValue(line, u"summary")) {
      front.summary = unquoted(*summary, u" \"'");
    } else if (const auto date = keyValue(line, u"date")) {
      front.date = parseNoteDate(*date);
    } else if (const auto tags = keyValue(line, u"tags")) {
      front.tags = displayTags(*tags);
    } else if (const auto recovered = keyValue(line, u"recovered")) {
      front.recovered = trimmedOf(*recovered, kSpacesAndTabs) == u"true";
    } else if (const auto attendees = keyValue(line, u"attendees")) {
      front.attendees = splitList(trimmedOf(trimmedOf(*attendees, kSpacesAndTabs), u"[]"));
    }
    return true;
  });
  return front;
}

std::optional<QString> frontmatterValue(const QString& key, const QString& text) {
  std::optional<QString> found;
  forEachFrontmatterLine(text, [&](QStringView line) {
    const auto value = keyValue(line, key);
    if (!value) return true;
    QString trimmed = unquoted(*value, u" \"'");
    if (!trimmed.isEmpty()) found = std::move(trimmed);
    return false;
  });
  return found;
}

QStringList splitTags(QStringView value) {
  QStringList tags;
  for (const QString& item : yamlListItems(value)) {
    const QStringView tag = trimmedOf(item, u" \"'#");
    if (!tag.isEmpty()) tags.append(tag.toString());
  }
  return tags;
}

QStringList displayTags(QStringView value) {
  QStringList tags = splitTags(value);
  tags.removeIf([](const QString& tag) { return tag.compare(u"meeting", Qt::CaseInsensitive) == 0; });
  return tags;
}

QStringList splitList(QStringView value) {
  QStringList items;
  QString pending;
  QChar quote;
  const auto push = [&items, &pending] {
    const QStringView item = trimmedOf(pending, kSpacesAndTabs);
    if (!item.isEmpty()) items.append(item.toString());
    pending.clear();
  };
  for (const QChar c : value) {
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
      else pending.append(c);
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u',') {
      push();
    } else {
      pending.append(c);
    }
  }
  push();
  return items;
}

bool speakerNamesFromCalendar(const QString& file) {
  const auto text = readText(file);
  if (!text) return true;
  const auto value = frontmatterValue(QStringLiteral("speaker_names_from_calendar"), *text);
  return !value || *value != u"false";
}

std::optional<QString> audioURL(const QString& text) {
  std::optional<QString> path;
  forEachFrontmatterLine(text, [&path](QStringView line) {
    if (!line.startsWith(u"audio:")) return true;
    const QString value = unquoted(trimmedOf(line.sliced(6), kSpacesAndTabs), kSpacesAndTabs);
    if (value.isEmpty()) return false;
    if (value.startsWith(u'/')) path = value;
    else path = recordingsFolder() + QLatin1Char('/') + value;
    return false;
  });
  return path;
}

std::optional<RevisedNote> readRevised(const QString& file) {
  const std::optional<VaultPath> path = readablePathOf(file);
  if (!path) return std::nullopt;
  NoteBytes read = readNoteBytes(path->room, path->relative, kMaxNoteFileBytes);
  if (read.status != NoteBytes::Status::ok) return std::nullopt;
  // Kept aside during someone else's rebase, a new note has no file yet.
  const RootedEntry entry = path->room.entry(path->relative);
  const QByteArray digest = QCryptographicHash::hash(read.bytes, QCryptographicHash::Sha256);
  const qint64 size = read.bytes.size();
  return RevisedNote{NoteRevision{entry.modified, size, digest}, *decodeNoteBytes(read.bytes)};
}

std::optional<NoteRevision> revision(const QString& file) {
  std::optional<RevisedNote> read = readRevised(file);
  if (!read) return std::nullopt;
  return std::move(read->revision);
}

QList<MeetingNote> listNotes(const QString& vault) {
  const RootedFolder room(vault);
  QStringList files;
  // A link, or a folder, named like a note is offered to the reader, which
  // refuses it and names it in the log; the walk itself never follows a link.
  walkBeneath(room, QStringLiteral("meetings"), [&](const RootedWalkEntry& entry) {
    if (entry.name.endsWith(u".md")) files.append(entry.relative);
    return WalkStep::Continue;
  });
  for (const QString& kept : keptInPlaceOfTheWorkingTree(room))
    if (kept.startsWith(u"meetings/") && kept.endsWith(u".md") && !files.contains(kept)) files.append(kept);
  // Read on several threads (each waits on its own files), kept in walk order.
  QList<std::optional<MeetingNote>> read(files.size());
  forEachInParallel(files.size(),
                    [&](qsizetype i) { read[i] = noteFrom(room.absolutePathOf(files[i]), readText(room, files[i])); });
  QList<MeetingNote> notes;
  notes.reserve(files.size());
  for (qsizetype i = 0; i < files.size(); ++i) {
    if (read[i])
      notes.append(std::move(*read[i]));
    else
      qCCritical(lcVault).noquote() << "skipping unreadable note:" << Private(QFileInfo(files[i]).fileName());
  }
  std::stable_sort(notes.begin(), notes.end(), [](const MeetingNote& a, const MeetingNote& b) {
    if (!a.date) return false;
    if (!b.date) return true;
    return *a.date > *b.date;
  });
  return notes;
}

QList<MeetingNote> search(const QString& query, const QList<MeetingNote>& notes) {
  QStringList terms;
  const QString lowered = query.toLower();
  QString term;
  for (const QChar c : lowered) {
    if (c.isSpace()) {
      if (!term.isEmpty()) terms.append(std::exchange(term, {}));
    } else {
      term.append(c);
    }
  }
  if (!term.isEmpty()) terms.append(term);
  if (terms.isEmpty()) return notes;

  struct Scored {
    qsizetype score;
    const MeetingNote* note;
  };
  std::vector<Scored> kept;
  for (const MeetingNote& note : notes) {
    const QString haystack = (note.title + QLatin1Char('\n') + note.body).toLower();
    qsizetype score = 0;
    bool everyTerm = true;
    for (const QString& t : terms) {
      qsizetype count = 0;
      for (qsizetype at = haystack.indexOf(t); at >= 0; at = haystack.indexOf(t, at + t.size())) ++count;
      if (count == 0) {
        everyTerm = false;
        break;
      }
      score += count;
    }
    if (everyTerm) kept.push_back({score, &note});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
  QList<MeetingNote> result;
  result.reserve(qsizetype(kept.size()));
  for (const Scored& scored : kept) result.append(*scored.note);
  return result;
}

}  // namespace VaultStore
}  // namespace brevio
