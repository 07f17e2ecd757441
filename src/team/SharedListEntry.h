#pragma once

#include "team/SharedNoteItem.h"
#include "vault/MeetingNote.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <utility>
#include <variant>

namespace brevio {

// One row of the shared list: a note of this vault the user shares, or a
// teammate's note, with the date it is sorted and grouped by.
struct SharedListEntry {
  std::variant<MeetingNote, SharedNoteItem> kind;
  QDateTime date;

  bool isOwn() const { return std::holds_alternative<MeetingNote>(kind); }
  const MeetingNote& own() const { return std::get<MeetingNote>(kind); }
  const SharedNoteItem& teammate() const { return std::get<SharedNoteItem>(kind); }
  // The teammate item's id, or "own:" and the note's path: the two kinds stay
  // apart even for the same meeting.
  QString id() const;
  QString title() const;
  // "you" for an own note.
  QString author() const;

  bool operator==(const SharedListEntry&) const = default;
};

// Own shared notes (each with its publish date), then teammates' notes, sorted
// newest first; equal dates keep that order, so own notes come first.
QList<SharedListEntry> sharedListEntries(const QList<std::pair<MeetingNote, QDateTime>>& ownShared,
                                         const QList<SharedNoteItem>& teammates);

}  // namespace brevio
