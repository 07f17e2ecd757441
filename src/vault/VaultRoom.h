#pragma once

#include "platform/core/MadeFolder.h"
#include "platform/core/RootedFolder.h"

#include <QString>

namespace brevio {

// The notes folder opened for writing into it. A folder that is missing,
// the default one of a new user or one chosen but not made yet, is made
// here first (owner-only, with every missing folder above it), so every
// writer of the vault opens it through this one place.
struct VaultRoom {
  RootedFolder room;
  QString problem;  // a full sentence when the room is not open: why, and what to do
  bool made = false;  // the folder was missing and is made now
};

VaultRoom openVaultRoom(const QString& vault);

// Sent (object: the sentence) whenever the notes folder could not be made
// or opened for a write; from whichever thread wrote.
inline constexpr char kVaultFolderUnavailable[] = "brevioVaultFolderUnavailable";

// The sentence the user reads when `vault` is not there to write into.
QString vaultFolderProblem(const QString& vault, const MadeFolder& made, const QString& home);

}  // namespace brevio
