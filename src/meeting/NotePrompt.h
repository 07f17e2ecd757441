#pragma once

#include "recording/NoteStyle.h"

#include <QString>

namespace brevio {

// The style's sections with their rules, as the note prompt lists them.
const QString& noteSectionList(NoteStyle style);

// The paragraph that carries the user's own instructions into the prompt, or
// "" when there is nothing to carry. Line breaks of any kind become spaces.
QString customInstructionsParagraph(const QString& instructions);

// The whole instruction text of a note request: the style's opening, the
// output rules the reply parser relies on (title on line 1, summary on line 2,
// then "## " sections), `sectionList`, the section rules, `extra` (paragraphs
// that each begin with a space) and the user's own instructions.
QString notePrompt(NoteStyle style, const QString& sectionList, const QString& extra);

}  // namespace brevio
