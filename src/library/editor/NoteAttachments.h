#pragma once

#include "meeting/NoteFile.h"  // noteAttachmentsFolder

#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// Copies a dropped file into `folder` (made 0700 inside `vault`), renaming it
// "name-2.ext", "name-3.ext" … when taken; the copy is 0600. None when the
// folder cannot be made or the file cannot be copied (both logged).
std::optional<QString> copyIntoAttachments(const QString& source, const QString& folder, const QString& vault);
// A vault-relative path that can stand between a Markdown link's parentheses.
QString percentEncodedAttachmentPath(const QString& path);
// Copies the dropped local files into the note's attachments folder, commits
// the copies and returns one Markdown line per copy (an image or a file
// chip), separated by blank lines; empty when nothing was copied.
QString attachDroppedFiles(const QStringList& files, const QString& note, const QString& vault);

}  // namespace brevio
