#pragma once

#include "vault/VaultStore.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace brevio {

BREVIO_DECLARE_LOG_CATEGORY(lcVaultWrites)

// The edits the meeting detail view makes to a note file, written one at a
// time across the whole process in the order they were queued. A write that
// waited its turn is dropped when the file changed on disk meanwhile: the
// file's version wins over the queued change.
namespace VaultWrites {

enum class Outcome { wrote, stale, failed };

// Reads the file afresh, writes the edited text, requests its commit; true
// when the file was written. Runs off the main thread.
using EditOperation = std::function<bool()>;
using RevisionProvider = std::function<std::optional<VaultStore::NoteRevision>()>;
using Stamp = std::function<void(const VaultStore::NoteRevision&)>;
using Completion = std::function<void(Outcome)>;

// Queues the edit behind every earlier write. When its turn comes, `base` is
// asked (main thread) for the revision the edit was made against; the edit
// runs only when the file still has it. `stamp` gets the new revision after a
// write, `done` the outcome, both on the main thread.
void write(RevisionProvider base, const QString& file, EditOperation edit, Stamp stamp, Completion done);
// No write is queued or running.
bool idle();

// The tags edit: sets the front matter's "tags" line (built-in tags kept
// first) and commits "Tag meeting note".
bool saveTags(const QString& file, const QStringList& tags);

}  // namespace VaultWrites

// What one detail view knows of its note file's revision: the base its next
// write is checked against. Writes stamp their result by ticket, so a late
// stamp of an older write never replaces a newer one.
struct NoteWriteBase {
  std::optional<VaultStore::NoteRevision> revision;
  int writeCount = 0;
  int stampedWrite = 0;

  int nextTicket() { return ++writeCount; }
  void stamp(const VaultStore::NoteRevision& newRevision, int ticket);
};

}  // namespace brevio
