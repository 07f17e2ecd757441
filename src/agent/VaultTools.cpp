#include "agent/VaultTools.h"

#include "agent/AgentJson.h"
#include "agent/Graphemes.h"
#include "agent/PagedTextOut.h"
#include "screen/ScreenContextStore.h"
#include "ui/TimeCode.h"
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

QList<MeetingNote> allNotes() { return VaultStore::allNotes(); }

QString fileNameWithoutExtension(const QString& path) { return QFileInfo(path).completeBaseName(); }

QString withoutPathExtension(const QString& value) {
  const qsizetype slash = value.lastIndexOf(u'/');
  const qsizetype dot = value.lastIndexOf(u'.');
  if (dot > slash + 1) return value.left(dot);
  return value;
}

std::optional<QString> readUtf8(const QString& path) {
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder.decode(file.readAll());
  if (decoder.hasError()) return std::nullopt;
  return text;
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
  static const QRegularExpression whitespace(QStringLiteral("\\s+"));
  return query.toLower().split(whitespace, Qt::SkipEmptyParts);
}

std::optional<QString> excerpt(const QString& text, const QStringList& terms) {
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

QString recentMeetings(std::optional<qint64> limit, std::optional<QString> before,
                       std::optional<AgentLastMeeting> lastMeeting) {
  const qint64 count = resultLimit(limit);
  const QList<MeetingNote> notes = allNotes();
  const std::optional<QDateTime> cutoff = before ? parseIsoDate(*before) : std::nullopt;

  QJsonArray entries;
  if (lastMeeting && lastMeeting->sessionId && lastMeeting->startedAt) {
    const auto start = parseIsoDate(*lastMeeting->startedAt);
    const bool beforeCutoff = start && (!cutoff || *start < *cutoff);
    const bool alreadyNoted = start && std::any_of(notes.cbegin(), notes.cend(), [&](const MeetingNote& note) {
                                return note.date && std::llabs(note.date->msecsTo(*start)) < kLiveMatchMilliseconds;
                              });
    if (beforeCutoff && !alreadyNoted) {
      MeetingSummaryOut live;
      live.id = QStringLiteral("processing/") + *lastMeeting->sessionId;
      live.title = lastMeeting->title.value_or(QStringLiteral("Untitled"));
      live.date = *lastMeeting->startedAt;
      live.summary = QStringLiteral(
          "Still processing, there is no note yet. get_transcript with this id reads the live transcript (no "
          "timestamps, no speaker names).");
      live.processing = true;
      entries.append(live.toJson());
    }
  }
  for (const MeetingNote& note : notes) {
    if (entries.size() >= count) break;
    if (cutoff && note.date && !(*note.date < *cutoff)) continue;
    entries.append(summary(note, std::nullopt).toJson());
  }
  return encodeAnswer(entries);
}

QString searchMeetings(const QString& query, std::optional<qint64> limit) {
  if (trimmedOf(query, QStringLiteral(" \t")).isEmpty()) throw ToolError{QStringLiteral("query must not be empty")};
  const qint64 count = resultLimit(limit);
  const QList<MeetingNote> ranked = VaultStore::search(query, allNotes());
  const QStringList terms = searchTerms(query);
  QJsonArray entries;
  for (const MeetingNote& note : ranked) {
    if (entries.size() >= count) break;
    entries.append(summary(note, excerpt(note.body, terms)).toJson());
  }
  return encodeAnswer(entries);
}

ResolvedNote resolveNote(const QString& id) {
  if (id.startsWith(u'/') || id.contains(QStringLiteral("..")) || !id.startsWith(QStringLiteral("meetings/")) ||
      !id.endsWith(QStringLiteral(".md")))
    throw ToolError{kBadIdMessage};
  const QString configuredRoot = VaultStore::vaultRoot();
  QString root = QFileInfo(configuredRoot).canonicalFilePath();
  if (root.isEmpty()) root = QDir::cleanPath(configuredRoot);
  const QString candidate = QDir::cleanPath(root + u'/' + id);
  QString resolved = QFileInfo(candidate).canonicalFilePath();
  if (resolved.isEmpty()) resolved = candidate;
  if (!resolved.startsWith(root + u'/')) throw ToolError{QStringLiteral("id escapes the vault")};
  auto text = readUtf8(resolved);
  if (!text) throw ToolError{QStringLiteral("no note at '%1'").arg(id)};
  return {resolved, *text};
}

std::optional<QString> noteTitle(const QString& text) {
  const auto rest = firstLineStartingWith(text, QStringLiteral("title:"));
  if (!rest) return std::nullopt;
  return trimmedOf(*rest, QStringLiteral(" \""));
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
  PagedTextOut page = pageOf(id, title, note.text, offset, maxChars);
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
  return encodeAnswer(pageOf(id, fileNameWithoutExtension(note.path), joined, offset, maxChars).toJson());
}

}  // namespace brevio::VaultTools
