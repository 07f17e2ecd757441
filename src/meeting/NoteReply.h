#pragma once

#include "panel/LiveNote.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// A provider's note reply taken apart.
struct NoteReply {
  QString title;    // may be empty when the reply had sections; the caller falls back
  QString summary;  // the one-line summary; may be empty
  QString notes;    // the Markdown sections that go into the note body
  bool unparsed = false;  // the reply was not empty and held no "## " heading

  bool operator==(const NoteReply&) const = default;
};

// Any reply becomes title, summary and sections, with a fixed order of
// fallbacks for the ways models stray from the prompt. `transcript` is the
// text the model was given; it names a reply that has no usable title.
NoteReply parseNoteReply(const QString& reply, const QString& transcript);

// A short title phrase from a summary line, or nothing.
std::optional<QString> titleFromSummary(const QString& summary);

// A short title phrase from the first substantive transcript line; "Meeting"
// when none can be found.
QString titleFromTranscript(const QString& transcript);

// The "## Your notes" section of the notes taken during the meeting; "" for none.
QString yourNotesSection(const QList<LiveNote>& notes);

// The file-name part of a note title: lower case, dashes, at most six parts
// and 120 bytes; "meeting" when nothing is left.
QString noteSlug(const QString& title);

// Turns every level-2 "Transcript" heading (any case, indented or not) into a
// level-3 one: only the note's own transcript section may carry that heading,
// because readers find the transcript by it.
QString demoteTranscriptHeadings(const QString& text);

// The steps the functions above are built from.
namespace notereply {

struct Split {
  QString title;
  QString summary;
  QString notes;
};

QString cleanLabelLine(const QString& line);
QStringList cleanedLines(const QString& text);
QString shortTitle(const QString& line);
QString firstSentence(const QString& text);
QString summaryLineFallback(const QString& notes);
Split splitNoteReply(const QString& reply);
bool anyNonBlankLine(const QStringList& lines);
bool looksLikeSummaryLine(const QString& line, bool moreFollows);
QString shortenPhrase(const QString& phrase);

}  // namespace notereply

}  // namespace brevio
