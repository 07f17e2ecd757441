#pragma once

#include <QString>

namespace brevio {

// The part of a note text each edit of the detail view rewrites. An edit made
// against one text may go to a file that changed since, as long as its part
// is the same in both: the change then lies where the edit does not reach,
// and writing the edit into the newer file keeps both.
namespace NoteEditParts {

// The front matter's "tags" line (the tags edit).
QString tags(const QString& text);
// The "title" and "summary" lines and the first "# " heading (title and summary).
QString titleAndSummary(const QString& text);
// Everything between the front matter and the transcript (the notes body).
QString notes(const QString& text);
// A speaker's name stands in the transcript, its speakers section and the
// front matter: all but the tags line.
QString speakers(const QString& text);

}  // namespace NoteEditParts
}  // namespace brevio
