#pragma once

#include "recording/NoteStyle.h"

#include <QString>

namespace brevio {

inline constexpr char kNoteStyleDefaultKey[] = "noteStyleDefault";
inline constexpr char kNoteStyleCustomInstructionsKey[] = "noteStyleCustomInstructions";

// The style every new note is written in: minutes unless the user picked
// another one (and the style feature is on).
NoteStyle storedDefaultNoteStyle();
void setStoredDefaultNoteStyle(NoteStyle style);

// The user's own instructions for every note, trimmed; empty when the style
// feature is off.
QString noteCustomInstructions();
void setNoteCustomInstructions(const QString& text);

}  // namespace brevio
