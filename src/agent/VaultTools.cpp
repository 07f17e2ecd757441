#include "agent/VaultTools.h"

#include "agent/AgentJson.h"
#include "agent/Graphemes.h"
#include "agent/NoteFiles.h"
#include "agent/PagedTextOut.h"
#include "agent/SecretScanner.h"
#include "screen/ScreenContextStore.h"
#include "ui/TimeCode.h"
#include "vault/FolderWalk.h"
#include "vault/MeetingNote.h"
#include "vault/VaultStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace brevio::VaultTools {

namespace {

constexpr qint64 kDefaultLimit = 10;
constexpr qint64 kMaxLimit = 50;
constexpr qsizetype kExcerptReach = 250;
constexpr qint64 kLiveMatchMilliseconds = 2000;

const QString kBadIdMessage = QStringLiteral(
    "id must be a vault-relative note path like meetings/2026/07/2026-07-14-1200-standup.md (as returned by "
    "recent_meetings/search_meetings)");

qint64 resultLimit(std::optional<qint64> limit) {
  return limit ? std::clamp<qint64>(*limit, 1, kMaxLimit) : kDefaultLimit;
}

QString trimmedOf(const QString& text, const QString& characters) {
  qsizetype from = 0;
  qsizetype to = text.size();
  while (from < to && characters.contains(text.at(from))) ++from;
  while (to > from && characters.contains(text.at(to - 1))) --to;
  return text.mid(from, to - from);
}

QString fileNameWithoutExtension(const QString& path) { return QFileInfo(path).completeBaseName(); }

QString withoutPathExtension(const QString& value) {
  const qsizetype slash = value.lastIndexOf(u'/');
  const qsizetype dot = value.lastIndexOf(u'.');
  if (dot > slash + 1) return value.left(dot);
  return value;
}

std::optional<QString> firstLineStartingWith(const QString& text, const QString& prefix) {
  for (const QStringView line : QStringView(text).split(u'\n')) {
    if (line.startsWith(prefix)) return line.mid(prefix.size()).toString();
  }
  return std::nullopt;
}

}  // namespace

QString encodeAnswer(const QJsonValue& value) { return QString::fromUtf8(prettyJson(value)); }

QJsonObject MeetingSummaryOut::toJson() const {
  QJsonObject object{{"id", id}, {"title", title}};
  if (date) object.insert("date", *date);
  if (summary) object.insert("summary", *summary);
  if (attendees) object.insert("attendees", QJsonArray::fromStringList(*attendees));
  if (tags) object.insert("tags", QJsonArray::fromStringList(*tags));
  if (excerpt) object.insert("excerpt", *excerpt);
  if (processing) object.insert("processing", *processing);
  return object;
}

QString relativeId(const QString& notePath) {
  const QString prefix = QDir::cleanPath(VaultStore::vaultRoot()) + u'/';
  const QString path = QDir::cleanPath(notePath);
  if (path.startsWith(prefix)) return path.mid(prefix.size());
  return QFileInfo(path).fileName();
}

MeetingSummaryOut summary(const MeetingNote& note, std::optional<QString> excerptText) {
  MeetingSummaryOut out;
  out.id = relativeId(note.id);
  out.title = note.title;
  if (note.date) out.date = isoDateText(*note.date);
  if (!note.summary.isEmpty()) out.summary = note.summary;
  if (!note.attendees.isEmpty()) out.attendees = note.attendees;
  if (!note.tags.isEmpty()) out.tags = note.tags;
  out.excerpt = std::move(excerptText);
  return out;
}

QStringList searchTerms(const QString& query) {
  // Split at every Unicode white space character, as the vault's search does.
  QStringList terms;
  QString term;
  for (const QChar c : query.toLower()) {
    if (c.isSpace()) {
      if (!term.isEmpty()) terms.append(std::exchange(term, {}));
    } else {
      term.append(c);
    }
  }
  if (!term.isEmpty()) terms.append(term);
  return terms;
}

std::optional<QString> excerpt(const QString& noteText, const QStringList& terms) {
  // Redacted before it is cut, so a secret across the excerpt's edge cannot
  // come out in part.
  const QString text = SecretScanner::redact(noteText);
  for (const QString& term : terms) {
    const qsizetype at = text.indexOf(term, 0, Qt::CaseInsensitive);
    if (at < 0) continue;
    const GraphemeText characters(text);
    const qsizetype start = characters.indexAt(at);
    const qsizetype from = std::max<qsizetype>(0, start - kExcerptReach);
    const qsizetype to = std::min<qsizetype>(characters.count(), start + kExcerptReach);
    QString piece = characters.mid(from, to - from);
    piece.replace(u'\n', u' ');
    return piece;
  }
  return std::nullopt;
}

namespace {

// Bounds on a search query: longer ones cost every note a full scan per term.
constexpr qsizetype kMaxQueryChars = 500;
constexpr qsizetype kMaxQueryTerms = 16;

void stopIfCancelled(const CancellationToken& cancelled) {
  if (cancelled.isCancelled()) throw ToolError{QStringLiteral("The request was cancelled.")};
}

MeetingSummaryOut summaryOf(const NoteFiles::ListedNote& note, std::optional<QString> excerptText) {
  MeetingSummaryOut out;
  out.id = note.file.id;
  out.title = note.title;
  if (note.date) out.date = isoDateText(*note.date);
  if (!note.summary.isEmpty()) out.summary = note.summary;
  if (!note.attendees.isEmpty()) out.attendees = note.attendees;
  if (!note.tags.isEmpty()) out.tags = note.tags;
  out.excerpt = std::move(excerptText);
  return out;
}

// Every readable note in walk order, and their order newest first (the
// answer takes only the first few, so the notes themselves are not moved).
struct ListedNotes {
  QList<NoteFiles::ListedNote> notes;
  std::vector<qsizetype> newestFirst;
};

ListedNotes listedNotes(const CancellationToken& cancelled) {
  VaultStore::ownerOnlyOnce();
  const RootedFolder vault(VaultStore::vaultRoot());
  const QList<NoteFiles::NoteFile> files = NoteFiles::list(vault, cancelled);
  ListedNotes listed;
  listed.notes.resize(files.size());
  NoteFiles::forEachInParallel(
      files.size(), [&](qsizetype i) { listed.notes[i] = NoteFiles::readListed(vault, files[i]); }, cancelled);
  stopIfCancelled(cancelled);
  listed.notes.removeIf([](const NoteFiles::ListedNote& note) { return !note.readable; });
  listed.newestFirst = NoteFiles::newestFirstOrder(
      listed.notes.size(), [&](qsizetype i) -> const std::optional<QDateTime>& { return listed.notes[i].date; });
  return listed;
}

qsizetype occurrences(QStringView haystack, const QString& term) {
  qsizetype count = 0;
  for (qsizetype at = haystack.indexOf(term); at >= 0; at = haystack.indexOf(term, at + term.size())) ++count;
  return count;
}

// Occurrences of every term in the lower-cased title and text, or 0 when a
// term is missing. No term holds a line end, so counting the title and the
// text apart equals counting in title, line end, text.
qsizetype score(const QString& loweredTitle, const QString& loweredText, const QStringList& terms) {
  qsizetype total = 0;
  for (const QString& term : terms) {
    const qsizetype n = occurrences(loweredTitle, term) + occurrences(loweredText, term);
    if (n == 0) return 0;
    total += n;
  }
  return total;
}

struct Hit {
  NoteFiles::ListedNote note;
  qsizetype score = 0;
};

enum class Redaction { now, later };

// Redacting a note takes about a tenth of a millisecond: fewer than this many
// per thread cost less than starting the thread.
constexpr qsizetype kRedactionsPerThread = 16;

// The query's terms, lower-cased, as text and as UTF-8.
struct Terms {
  QStringList text;
  QList<QByteArray> utf8;
};

qsizetype occurrences(QByteArrayView haystack, const QByteArray& term) {
  qsizetype count = 0;
  for (qsizetype at = haystack.indexOf(term); at >= 0; at = haystack.indexOf(term, at + term.size())) ++count;
  return count;
}

// As score() for a note that is all ASCII, counted in its lower-cased bytes:
// Unicode lower-casing maps ASCII to ASCII, so the counts agree.
qsizetype asciiScore(const QString& loweredTitle, QByteArrayView loweredText, const Terms& terms) {
  qsizetype total = 0;
  for (qsizetype i = 0; i < terms.text.size(); ++i) {
    const qsizetype n = occurrences(loweredTitle, terms.text[i]) + occurrences(loweredText, terms.utf8[i]);
    if (n == 0) return 0;
    total += n;
  }
  return total;
}

// Whether a note the raw text does not match may match once redacted.
bool termsMayComeFromRedaction(const Terms& terms) {
  return std::any_of(terms.text.cbegin(), terms.text.cend(), SecretScanner::occursInRedactionMarks);
}

// Reads, scores and drops one note's text at a time, so a search holds no
// note text beyond the ones being scored. The score counts what the agent
// may see, the redacted text: probing queries must not find a secret's parts.
// Redaction::later leaves the text unredacted, for a search whose terms
// cannot come from redaction marks: the score is then an upper bound.
Hit scoreNote(const RootedFolder& vault, const NoteFiles::NoteFile& file, const Terms& terms,
              Redaction redaction = Redaction::now) {
  using Status = VaultStore::NoteBytes::Status;
  Hit hit;
  VaultStore::NoteBytes read = VaultStore::readNoteBytes(vault, file.id, NoteFiles::kMaxNoteBytes);
  if (read.status == Status::tooLarge) {
    hit.note.file = file;
    hit.note.title = NoteFiles::bounded(NoteFiles::fileStem(file.path), NoteFiles::kMaxTitleChars);
    hit.score = score(SecretScanner::redact(hit.note.title).toLower(), QString(), terms.text);
    return hit;
  }
  if (read.status != Status::ok) return hit;
  VaultStore::FrontMatter front;
  QString text;
  const auto frontBytes = NoteFiles::frontMatterBytes(read.bytes);
  if (frontBytes && NoteFiles::isAscii(read.bytes)) {
    // The common case without a decoded copy of the note.
    front = VaultStore::parseFrontmatter(QString::fromUtf8(*frontBytes), NoteFiles::fileStem(file.path));
    QByteArray lowered = read.bytes;
    NoteFiles::lowerAscii(lowered);
    hit.score = asciiScore(front.title.toLower(), lowered, terms);
  } else {
    text = VaultStore::decodeNoteText(read.bytes);
    front = VaultStore::parseFrontmatter(text, NoteFiles::fileStem(file.path));
    hit.score = score(front.title.toLower(), text.toLower(), terms.text);
  }
  if (hit.score == 0 && !termsMayComeFromRedaction(terms)) return hit;
  if (redaction == Redaction::now) {
    if (text.isNull()) text = QString::fromLatin1(read.bytes);
    read.bytes.clear();
    const QString redacted = SecretScanner::redact(text);
    const QString redactedTitle = SecretScanner::redact(front.title);
    if (redacted != text || redactedTitle != front.title)
      hit.score = score(redactedTitle.toLower(), redacted.toLower(), terms.text);
    if (hit.score == 0) return hit;
  } else {
    // Until it is redacted only its date orders it; the few notes that reach
    // the answer are scored again, in full.
    hit.note.file = file;
    hit.note.date = front.date;
    return hit;
  }
  hit.note = NoteFiles::ListedNote{file,
                                   NoteFiles::bounded(front.title, NoteFiles::kMaxTitleChars),
                                   NoteFiles::bounded(front.summary, NoteFiles::kMaxSummaryChars),
                                   front.date,
                                   {},
                                   {},
                                   true};
  for (const QString& tag : front.tags.mid(0, NoteFiles::kMaxListItems))
    hit.note.tags.append(NoteFiles::bounded(tag, NoteFiles::kMaxItemChars));
  for (const QString& name : front.attendees.mid(0, NoteFiles::kMaxListItems))
    hit.note.attendees.append(NoteFiles::bounded(name, NoteFiles::kMaxItemChars));
  return hit;
}

// Hits (newest first) scored before redaction, in the answer's order:
// redacted score, then date; at most `count` of them. Redaction only takes
// text away when no term comes from its marks, so a note's unredacted score
// and its date bound its place: candidates are redacted best first until the
// count-th kept note beats every bound left. Most notes of a large vault
// never need it, nor do notes that tie with the count-th and are older.
std::vector<Hit> rankedAfterRedaction(const RootedFolder& vault, std::vector<Hit> newestFirst, qint64 count,
                                      const Terms& terms, const CancellationToken& cancelled) {
  std::vector<qsizetype> bound(newestFirst.size());
  std::vector<size_t> candidates(newestFirst.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    bound[i] = newestFirst[i].score;
    candidates[i] = i;
  }
  std::stable_sort(candidates.begin(), candidates.end(), [&](size_t a, size_t b) { return bound[a] > bound[b]; });
  const size_t places = size_t(count);
  std::vector<size_t> kept;  // best first: redacted score, then newest
  const auto better = [&](size_t a, size_t b) {
    return newestFirst[a].score != newestFirst[b].score ? newestFirst[a].score > newestFirst[b].score : a < b;
  };
  const auto mayEnter = [&](size_t i) {
    if (kept.size() < places) return true;
    const qsizetype last = newestFirst[kept.back()].score;
    return bound[i] != last ? bound[i] > last : i < kept.back();
  };
  // Candidates are redacted in batches that grow as redaction keeps taking
  // notes out; a large batch is shared among threads (the first few notes
  // cost less than starting them).
  size_t next = 0;
  while (next < candidates.size() && mayEnter(candidates[next])) {
    stopIfCancelled(cancelled);
    const size_t batch = std::min(candidates.size() - next, std::max(places - kept.size(), next));
    forEachInParallel(
        qsizetype(batch),
        [&](qsizetype k) {
          const size_t i = candidates[next + size_t(k)];
          newestFirst[i] = scoreNote(vault, newestFirst[i].note.file, terms, Redaction::now);
        },
        cancelled, kRedactionsPerThread);
    stopIfCancelled(cancelled);
    for (size_t k = 0; k < batch && mayEnter(candidates[next + k]); ++k) {
      const size_t i = candidates[next + k];
      if (newestFirst[i].score == 0) continue;
      kept.insert(std::upper_bound(kept.begin(), kept.end(), i, better), i);
      if (kept.size() > places) kept.pop_back();
    }
    next += batch;
  }
  std::vector<Hit> ranked;
  for (const size_t i : kept) ranked.push_back(std::move(newestFirst[i]));
  return ranked;
}

std::vector<Hit> sortedNewestFirst(std::vector<Hit> hits) {
  const std::vector<qsizetype> order = NoteFiles::newestFirstOrder(
      qsizetype(hits.size()), [&](qsizetype i) -> const std::optional<QDateTime>& { return hits[size_t(i)].note.date; });
  std::vector<Hit> sorted;
  sorted.reserve(hits.size());
  for (const qsizetype i : order) sorted.push_back(std::move(hits[size_t(i)]));
  return sorted;
}

std::optional<QString> excerptOfFile(const RootedFolder& vault, const QString& relative, const QStringList& terms) {
  const NoteFiles::NoteText read = NoteFiles::readWhole(vault, relative);
  if (read.status != NoteFiles::NoteText::Status::ok) return std::nullopt;
  return excerpt(read.text, terms);
}

}  // namespace

QString recentMeetings(std::optional<qint64> limit, std::optional<QString> before,
                       std::optional<AgentLastMeeting> lastMeeting, const CancellationToken& cancelled) {
  const qint64 count = resultLimit(limit);
  const ListedNotes listed = listedNotes(cancelled);
  const QList<NoteFiles::ListedNote>& notes = listed.notes;
  const std::optional<QDateTime> cutoff = before ? parseIsoDate(*before) : std::nullopt;

  QJsonArray entries;
  if (lastMeeting && lastMeeting->sessionId && lastMeeting->startedAt) {
    const auto start = parseIsoDate(*lastMeeting->startedAt);
    const bool beforeCutoff = start && (!cutoff || *start < *cutoff);
    const bool alreadyNoted =
        start && std::any_of(notes.cbegin(), notes.cend(), [&](const NoteFiles::ListedNote& note) {
          return note.date && std::llabs(note.date->msecsTo(*start)) < kLiveMatchMilliseconds;
        });
    if (beforeCutoff && !alreadyNoted) {
      MeetingSummaryOut live;
      live.id = QStringLiteral("processing/") + *lastMeeting->sessionId;
      live.title = NoteFiles::bounded(lastMeeting->title.value_or(QStringLiteral("Untitled")), NoteFiles::kMaxTitleChars);
      live.date = *lastMeeting->startedAt;
      live.summary = QStringLiteral(
          "Still processing, there is no note yet. get_transcript with this id reads the live transcript (no "
          "timestamps, no speaker names).");
      live.processing = true;
      entries.append(live.toJson());
    }
  }
  for (const qsizetype i : listed.newestFirst) {
    if (entries.size() >= count) break;
    const NoteFiles::ListedNote& note = notes[i];
    if (cutoff && note.date && !(*note.date < *cutoff)) continue;
    entries.append(summaryOf(note, std::nullopt).toJson());
  }
  return encodeAnswer(entries);
}

QString searchMeetings(const QString& query, std::optional<qint64> limit, const CancellationToken& cancelled) {
  const QStringList terms = searchTerms(query);
  if (terms.isEmpty()) throw ToolError{QStringLiteral("query must not be empty")};
  if (query.size() > kMaxQueryChars || terms.size() > kMaxQueryTerms) {
    throw ToolError{QStringLiteral("query is too long: use at most %1 characters and %2 words.")
                        .arg(kMaxQueryChars)
                        .arg(kMaxQueryTerms)};
  }
  const qint64 count = resultLimit(limit);
  VaultStore::ownerOnlyOnce();
  const RootedFolder vault(VaultStore::vaultRoot());
  const QList<NoteFiles::NoteFile> files = NoteFiles::list(vault, cancelled);
  Terms lowered{terms, {}};
  for (const QString& term : terms) lowered.utf8.append(term.toUtf8());
  const Redaction redaction = termsMayComeFromRedaction(lowered) ? Redaction::now : Redaction::later;
  std::vector<Hit> hits(size_t(files.size()));
  NoteFiles::forEachInParallel(
      files.size(), [&](qsizetype i) { hits[size_t(i)] = scoreNote(vault, files[i], lowered, redaction); }, cancelled);
  stopIfCancelled(cancelled);
  std::erase_if(hits, [](const Hit& hit) { return hit.score == 0; });
  // The listing's order (newest first), then the score; both sorts are stable.
  hits = sortedNewestFirst(std::move(hits));
  if (redaction == Redaction::later)
    hits = rankedAfterRedaction(vault, std::move(hits), count, lowered, cancelled);
  else
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });

  QJsonArray entries;
  for (const Hit& hit : hits) {
    if (entries.size() >= count) break;
    stopIfCancelled(cancelled);
    entries.append(summaryOf(hit.note, excerptOfFile(vault, hit.note.file.id, terms)).toJson());
  }
  return encodeAnswer(entries);
}

bool isNoteId(const QString& id) {
  if (!id.startsWith(QStringLiteral("meetings/")) || !id.endsWith(QStringLiteral(".md"))) return false;
  for (const QStringView segment : QStringView(id).split(u'/')) {
    if (segment.isEmpty() || segment == u"." || segment == u"..") return false;
  }
  return !id.contains(QChar(0));
}

ResolvedNote resolveNote(const QString& id) {
  if (!isNoteId(id)) throw ToolError{kBadIdMessage};
  const QString relative = QDir::cleanPath(id);
  // A link is never followed, wherever it leads: the note is the link's, not
  // the vault's.
  const RootedFolder room(VaultStore::vaultRoot());
  if (!NoteFiles::isNotePath(relative) || room.entry(relative).kind == EntryKind::symbolicLink)
    throw ToolError{QStringLiteral("id escapes the vault")};
  const QString resolved = room.absolutePathOf(relative);
  const NoteFiles::NoteText read = NoteFiles::readWhole(room, relative);
  if (read.status == NoteFiles::NoteText::Status::tooLarge) {
    throw ToolError{QStringLiteral("The note '%1' is %2 MB, more than the %3 MB the agent tools read. Open it in "
                                   "Tavlin instead.")
                        .arg(id)
                        .arg(double(read.size) / (1024.0 * 1024.0), 0, 'f', 1)
                        .arg(NoteFiles::kMaxNoteBytes / (1024 * 1024))};
  }
  if (read.status != NoteFiles::NoteText::Status::ok) throw ToolError{QStringLiteral("no note at '%1'").arg(id)};
  return {resolved, read.text};
}

std::optional<QString> noteTitle(const QString& text) {
  const auto rest = firstLineStartingWith(text, QStringLiteral("title:"));
  if (!rest) return std::nullopt;
  return NoteFiles::bounded(trimmedOf(*rest, QStringLiteral(" \"")), NoteFiles::kMaxTitleChars);
}

QString screenSessionId(const QString& id, const QString& noteText, const QString& screensRoot) {
  if (id.startsWith(QStringLiteral("processing/"))) {
    const auto session = ScreenContextStore::sessionId(id.mid(11), screensRoot);
    if (!session) throw ToolError{QStringLiteral("No screen frames were kept for this meeting.")};
    return *session;
  }
  if (id == QLatin1String("live")) {
    const auto session = ScreenContextStore::liveSessionId(screensRoot);
    if (!session) {
      throw ToolError{QStringLiteral("No screen frames for this meeting yet. Screen context is off in Tavlin's "
                                     "Settings, or nothing was captured yet.")};
    }
    return *session;
  }
  const auto audio = firstLineStartingWith(noteText, QStringLiteral("audio:"));
  if (!audio) throw ToolError{QStringLiteral("This note has no recording, so it has no screen frames.")};
  const QString session = withoutPathExtension(trimmedOf(*audio, QStringLiteral(" \t")));
  if (!isSafeSessionId(session)) throw ToolError{QStringLiteral("This note's recording reference is not one Tavlin wrote.")};
  return session;
}

std::optional<qint64> screenFrameCount(const QString& id, const QString& noteText, const QString& screensRoot) {
  QString session;
  try {
    session = screenSessionId(id, noteText, screensRoot);
  } catch (const ToolError&) {
    return std::nullopt;
  }
  if (!isSafeSessionId(session)) return std::nullopt;
  const QString folder = screensRoot + u'/' + session;
  std::optional<ScreenFolderReadLock> lock;
  if (QFileInfo(screensRoot).isDir()) {
    lock.emplace(screensRoot);
    if (!lock->isHeld()) return std::nullopt;
  }
  if (ScreenContextStore::expiryMarker(folder)) return std::nullopt;
  QFile index(folder + QStringLiteral("/index.json"));
  if (!index.open(QIODevice::ReadOnly)) return std::nullopt;
  const auto frames = decodeScreenFrames(index.readAll());
  if (!frames || frames->isEmpty()) return std::nullopt;
  return frames->size();
}

std::optional<QString> companionNotice(const QString& id, const QString& noteText) {
  QStringList parts;
  if (!VaultStore::transcriptLines(noteText).isEmpty()) parts.append(QStringLiteral("the full transcript (get_transcript)"));
  if (const auto frames = screenFrameCount(id, noteText, ScreenContextStore::rootFolder())) {
    parts.append(QStringLiteral("%1 screen frame%2 (get_screen)").arg(*frames).arg(*frames == 1 ? "" : "s"));
  }
  if (parts.isEmpty()) return std::nullopt;
  return QStringLiteral("[Not part of the note: this meeting also has %1. The summary is a digest; read them for "
                        "details.]")
      .arg(parts.join(QStringLiteral(" and ")));
}

QString getNote(const QString& id, std::optional<qint64> offset, std::optional<qint64> maxChars) {
  if (id.startsWith(QStringLiteral("processing/"))) {
    throw ToolError{QStringLiteral(
        "That meeting is still being processed and has no note yet. Read it with get_transcript and the same id; "
        "recent_meetings lists the note instead once it is written.")};
  }
  const ResolvedNote note = resolveNote(id);
  const QString title = noteTitle(note.text).value_or(fileNameWithoutExtension(note.path));
  // The whole note is redacted before it is paged, so a secret across a page
  // boundary cannot come out in two halves.
  PagedTextOut page = pageOf(id, title, SecretScanner::redact(note.text), offset, maxChars);
  if (page.offset == 0) {
    if (const auto notice = companionNotice(id, note.text)) page.text = *notice + QStringLiteral("\n\n") + page.text;
  }
  return encodeAnswer(page.toJson());
}

QString getTranscript(const QString& id, std::optional<qint64> offset, std::optional<qint64> maxChars,
                      std::optional<double> startSeconds, std::optional<double> endSeconds) {
  const ResolvedNote note = resolveNote(id);
  QStringList rendered;
  for (const auto& line : VaultStore::transcriptLines(note.text)) {
    if (startSeconds && line.start < *startSeconds) continue;
    if (endSeconds && line.start > *endSeconds) continue;
    rendered.append(QStringLiteral("[%1] %2: %3").arg(formatTimeCode(line.start), line.speaker, line.text));
  }
  const QString joined = rendered.join(u'\n');
  if (joined.isEmpty()) throw ToolError{QStringLiteral("note has no transcript (or none in the requested range)")};
  return encodeAnswer(
      pageOf(id, fileNameWithoutExtension(note.path), SecretScanner::redact(joined), offset, maxChars).toJson());
}

}  // namespace brevio::VaultTools
