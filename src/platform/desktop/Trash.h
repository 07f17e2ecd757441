#pragma once

#include <QString>

#include <optional>

namespace brevio {

// Moves a file or a folder with its contents to the user's Trash, as the
// freedesktop.org Trash layout has it: the item goes to
// "files/" and a "<name>.trashinfo" beside it in "info/" records where it came
// from, so a file manager can put it back. The home Trash
// ($XDG_DATA_HOME/Trash) is used, or, for an item on another file system, the
// ".Trash-<uid>" folder at the top of that file system.
// Yields nullopt when the item is in the Trash, else why it is not.
std::optional<QString> moveToTrash(const QString& path);

}  // namespace brevio
