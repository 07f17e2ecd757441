#pragma once

#include "platform/core/RootedFolder.h"

#include <QString>

#include <optional>

namespace brevio {

// A file of a notes folder as that folder's room reaches it: callers that
// hold absolute paths convert here, once, and do their file work through
// `room` on `relative`.
struct VaultPath {
  RootedFolder room;
  QString relative;

  QString absolute() const { return room.absolutePathOf(relative); }
};

// `file` beneath `vault`; none, logged, when it names no path beneath it or
// the vault cannot be opened.
std::optional<VaultPath> vaultPathOf(const QString& file, const QString& vault);

// The same for a writer: the notes folder is made first when it is missing.
std::optional<VaultPath> writablePathOf(const QString& file, const QString& vault);

// For readers handed only a file: one beneath the current vault is reached
// through the vault's room, any other through the room of its own folder, so
// no link is followed either way.
std::optional<VaultPath> readablePathOf(const QString& file);

}  // namespace brevio
