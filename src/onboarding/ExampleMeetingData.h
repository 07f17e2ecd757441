#pragma once

#include "vault/MeetingNote.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

namespace brevio {

class LibraryState;

// The fixed example meeting of onboarding: a short team stand-up between
// "You", Greta and Anselm, its note, the canned answers of its chat and the
// example library around it. All in memory; nothing is read or written.
struct ExampleRow {
  QString speaker;
  QString text;
};

// The 26 rows of the stand-up, in order.
const QList<ExampleRow>& exampleTranscript();
// How many rows are already transcribed when the example meeting begins.
inline constexpr int kExamplePrefixRows = 23;

// The meeting's note as Markdown: summary, decisions, tasks and the stamped
// transcript in a folded block. Built once.
const QString& exampleNoteMarkdown();
// "Speaker: text", one row a line, for the chat's context.
QString exampleTranscriptText();
// The canned answer to a question about the meeting; `earlierQuestions` is
// how many questions the chat held before this one.
QString exampleAnswer(const QString& question, int earlierQuestions);

// The eight notes of the example library, newest first, dated from `now`.
// Their ids are in the example scheme, so no file is ever looked for.
QList<MeetingNote> exampleLibraryNotes(const QDateTime& now);
// A library state of its own showing those notes, the stand-up selected,
// frozen so it never scans the notes folder.
std::unique_ptr<LibraryState> makeExampleLibraryState();

}  // namespace brevio
