#pragma once

#include "recording/NoteStyle.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// How the rewrite of a regenerated note went.
struct RegeneratedNoteResult {
  bool saved = false;  // body and front matter were both written
  QString title;       // the title the note now has (or would have had)
  QString summary;     // the summary the note now has (or would have had)
  bool styleSaved = false;  // the style was written, or did not need to be

  bool operator==(const RegeneratedNoteResult&) const = default;
};

// What a regeneration brings to an existing note file.
struct RegeneratedNoteInput {
  QString notes;    // the sections of the new reply, ready for the body
  QString title;    // from chooseRegeneratedTitle
  QString summary;  // the new reply's summary line
  std::optional<QString> previousTitle;    // the note's title when the regeneration started
  std::optional<QString> previousSummary;  // the file's summary when the regeneration started
  bool styleSwitch = true;  // note styles are on
  NoteStyle style = NoteStyle::Minutes;
};

// The title a regenerated note gets. A current title the user chose (not
// blank, not one the system derives itself, not a pasted transcript line)
// stays; otherwise the reply's title, else the generated one.
QString chooseRegeneratedTitle(const std::optional<QString>& current, const QString& reply, const QString& generated,
                               const QStringList& automatic);

// The first seven words of a transcript, without its leading time stamp and
// speaker label; "Meeting" when there are none.
QString titleFromTranscriptStart(const QString& transcript);

// The new summary, unless the file's summary changed since the regeneration
// started: then the user edited it and the edit stays.
QString chooseSummary(const QString& fresh, const std::optional<QString>& previous,
                      const std::optional<QString>& current);

// Rewrites the note file with the regenerated sections, keeping the user's
// own "## Your notes" section and any title or summary the user saved while
// the model was writing. Each step reads the file afresh. Blocks on file
// work; run it on the note-write chain.
RegeneratedNoteResult applyRegeneratedNote(const QString& file, const RegeneratedNoteInput& input);

}  // namespace brevio
