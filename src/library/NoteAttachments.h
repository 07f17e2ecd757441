#pragma once

#include <QString>

namespace brevio {

// The folder that holds the files attached to a note: `base`/attachments/
// followed by the note's file name without its extension. Only computes the
// path; nothing on disk is read or created.
QString noteAttachmentsFolder(const QString& note, const QString& base);

}  // namespace brevio
