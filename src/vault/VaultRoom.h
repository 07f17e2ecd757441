#pragma once

#include "platform/core/MadeFolder.h"
#include "platform/core/RootedFolder.h"

#include <QString>

#include <optional>

namespace brevio {

// The notes folder opened for writing into it. A folder that is missing,
// the default one of a new user or one chosen but not made yet, is made
// here first (owner-only, with every missing folder above it), so every
// writer of the vault opens it through this one place. A folder that held
// notes and whose notes are gone is never made again: its drive is most
// likely not mounted, and notes written into a new empty folder would land
// on another disk, out of the user's sync and backups.
struct VaultRoom {
  RootedFolder room;
  QString problem;  // a full sentence when the room is not open: why, and what to do
  bool made = false;  // the folder was missing and is made now
  bool notesGone = false;  // the folder held notes and they are not there
};

VaultRoom openVaultRoom(const QString& vault);

// Sent (object: the sentence) whenever the notes folder could not be made
// or opened for a write; from whichever thread wrote.
inline constexpr char kVaultFolderUnavailable[] = "brevioVaultFolderUnavailable";

// The sentence the user reads when `vault` is not there to write into.
QString vaultFolderProblem(const QString& vault, const MadeFolder& made, const QString& home);

// Why the notes folder is not there to be shown or written into, as the
// user reads it; none when it is there. A folder that held notes asks for
// its drive; one that never did is made with the first note.
std::optional<QString> notesFolderAbsence(const QString& vault, const QString& home);
// The folder held notes (the app's own, or as it first found it) and the
// folder is gone now: missing, or an empty mount point of a drive not mounted.
bool heldNotesAreGone(const QString& vault);
// The sentence for a folder that held notes and whose notes are gone; a
// meeting's note that could not be saved says where the meeting waits.
enum class NotesGoneFor { anyWrite, meeting };
QString notesGoneProblem(const QString& vault, const QString& home, NotesGoneFor writer = NotesGoneFor::anyWrite);

}  // namespace brevio
