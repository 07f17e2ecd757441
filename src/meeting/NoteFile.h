#pragma once

#include "panel/LiveNote.h"
#include "platform/core/RootedFolder.h"
#include "recording/NoteStyle.h"
#include "ui/AttributedLine.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// Everything a new meeting note file is composed from.
struct NoteFileContent {
  QString title;
  QDateTime date;                // the meeting's start
  QString summary;               // "" for none
  QStringList attendees;         // as the calendar gave them
  QString calendarTitle;         // "" when the meeting had none
  int remoteSpeakers = 0;
  bool namesFromCalendar = false;
  std::optional<QString> audio;  // the stored recording
  bool recovered = false;
  bool builtInModel = false;     // transcribed on the built-in English model
  std::optional<QString> importedFrom;
  std::optional<QDateTime> captureEndedEarly;
  std::optional<NoteStyle> style;  // only when the note has sections
  QString sections;                // what the model wrote; "" for none
  QList<LiveNote> liveNotes;
  QList<AttributedLine> lines;
  QString plainTranscript;         // used when there are no lines
};

// A front matter value the vault reader gives back unchanged: every kind of
// line break becomes a space, then quotes and backslashes are escaped.
QString frontMatterQuoted(const QString& value);

// The front matter key and value that mark a note transcribed on the
// built-in English model because Whisper did not load; a pass on Whisper
// later sets the key to that model's name.
inline constexpr char kTranscribedWithKey[] = "transcribed_with";
inline constexpr char kBuiltInModelValue[] = "built-in";

// The "## Transcript" heading and its folded block of lines (or of the plain
// transcript when there are no lines), ending in "</details>".
QString transcriptSection(const QList<AttributedLine>& lines, const QString& plainTranscript);

// The whole file text: front matter, title heading, sections, "## Your
// notes", and the transcript block, ending in "</details>".
QString composeNoteText(const NoteFileContent& content);

struct NotePath {
  QString relativePath;  // "meetings/2024/05/2024-05-01-1403-roadmap-review.md"
  QString file;          // inside `vault`
};

// Where a note of a meeting that started at `date` (local time) goes.
NotePath meetingNotePath(const QDateTime& date, const QString& title, const QString& vault);
// The first of x.md, x-2.md, x-3.md … that is free.
NotePath freeNotePath(const NotePath& path, const RootedFolder& room);

struct NoteWriteResult {
  std::optional<NotePath> written;
  QString error;  // a full sentence when nothing was written
};

// Writes a new note (folders 0700, file 0600, atomically; the notes folder
// itself made when it is missing), remembers the vault, commits "Meeting note: <title>" and refreshes the agents' guide.
NoteWriteResult writeNewNote(const QString& text, const QDateTime& date, const QString& title, const QString& vault);
// The same at `planned` (from `meetingNotePath`), or the first free path after it.
NoteWriteResult writeNewNote(const QString& text, const NotePath& planned, const QString& title, const QString& vault);

// Deletes a note and its attachments folder and commits "Discard meeting note".
void discardNoteFile(const QString& file, const QString& vault);

// Where a note's pasted images live: <vault>/attachments/<file name without .md>/.
QString noteAttachmentsFolder(const QString& note, const QString& vault);

}  // namespace brevio
