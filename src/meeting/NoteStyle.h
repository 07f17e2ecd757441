#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace brevio {

inline constexpr char kNoteStyleDefaultKey[] = "noteStyleDefault";
inline constexpr char kNoteStyleCustomInstructionsKey[] = "noteStyleCustomInstructions";

// What a meeting note is for, and so which sections it has. Stored as its raw
// value in the note's front matter and in the user's defaults.
enum class NoteStyle { Minutes, Brief, Client, Interview };

// Every style, in the order pickers show them.
QList<NoteStyle> allNoteStyles();

QString noteStyleRawValue(NoteStyle style);
// Exact, case-sensitive match of a raw value.
std::optional<NoteStyle> noteStyleFromRawValue(const QString& raw);
QString noteStyleDisplayName(NoteStyle style);

// The style every new note is written in: minutes unless the user picked
// another one (and the style feature is on).
NoteStyle storedDefaultNoteStyle();
void setStoredDefaultNoteStyle(NoteStyle style);

// The user's own instructions for every note, trimmed; empty when the style
// feature is off.
QString noteCustomInstructions();
void setNoteCustomInstructions(const QString& text);

// The style's sections with their rules, as the note prompt lists them.
const QString& noteSectionList(NoteStyle style);

}  // namespace brevio
