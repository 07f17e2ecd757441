#pragma once

#include "vault/VaultStore.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <optional>

namespace brevio {

BREVIO_DECLARE_LOG_CATEGORY(lcVaultWrites)

// The edits the meeting detail view makes to a note file, written one at a
// time across the whole process in the order they were queued. A write that
// waited its turn goes to the file as it is then when the file changed only
// outside the part the edit rewrites; when that part changed too, the edit is
// stale and the file's version stays.
namespace VaultWrites {

enum class Outcome { wrote, merged, stale, failed };

// Reads the file afresh, writes the edited text, requests its commit; true
// when the file was written. Runs off the main thread.
using EditOperation = std::function<bool()>;
// The part of a note text the edit rewrites (see NoteEditParts); without one,
// any change on disk makes the edit stale.
using TouchedPart = std::function<QString(const QString& text)>;
using BaseProvider = std::function<std::optional<VaultStore::RevisedNote>()>;
using Stamp = std::function<void(const VaultStore::RevisedNote&)>;
using Completion = std::function<void(Outcome)>;

// Queues the edit behind every earlier write. When its turn comes, `base` is
// asked (main thread) for the note as the edit was made against it; the edit
// runs when the file still holds those bytes, or differs from them only
// outside `touched`. `stamp` gets the file as written, `done` the outcome,
// both on the main thread.
void write(BaseProvider base, const QString& file, EditOperation edit, TouchedPart touched, Stamp stamp,
           Completion done);
// No write is queued or running.
bool idle();

// The tags edit: sets the front matter's "tags" line (built-in tags kept
// first) and commits "Tag meeting note".
bool saveTags(const QString& file, const QStringList& tags);

}  // namespace VaultWrites

// What one detail view knows of its note file: the text its next write is
// checked against, with its revision. Writes stamp their result by ticket, so
// a late stamp of an older write never replaces a newer one.
struct NoteWriteBase {
  std::optional<VaultStore::RevisedNote> note;
  int writeCount = 0;
  int stampedWrite = 0;
  int settledWrite = 0;

  int nextTicket() { return ++writeCount; }
  void stamp(const VaultStore::RevisedNote& written, int ticket);
  // The write with this ticket has finished, whatever its outcome.
  void settle(int ticket) { settledWrite = std::max(settledWrite, ticket); }
  // A write was queued whose outcome has not come back yet: the file may
  // already hold it while `note` does not.
  bool writing() const { return settledWrite < writeCount; }
  std::optional<VaultStore::NoteRevision> revision() const {
    return note ? std::optional(note->revision) : std::nullopt;
  }
};

}  // namespace brevio
