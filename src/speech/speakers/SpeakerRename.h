#pragma once

#include <QString>

namespace brevio {

// The note text with a speaker renamed: the transcript lines spoken by `from`
// now name the cleaned `to`, and the "## Speakers" section and the front
// matter "speakers" list map every label that carried `from` (or `from`
// itself as a label) to it. The text is
// returned unchanged when the rename is not acceptable ("You" is never
// renamed or taken, the names must differ and not be empty) or the note has
// no transcript.
QString renameSpeakerInText(const QString& text, const QString& from, const QString& to);

}  // namespace brevio
