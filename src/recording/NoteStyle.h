#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace brevio {

// What a meeting note is for, and so which sections it has. Stored as its raw
// value in the note's front matter and in the user's defaults; the vault and
// the panel pass it around, the meeting pipeline writes notes in it.
enum class NoteStyle { Minutes, Brief, Client, Interview };

// Every style, in the order pickers show them.
QList<NoteStyle> allNoteStyles();

QString noteStyleRawValue(NoteStyle style);
// Exact, case-sensitive match of a raw value.
std::optional<NoteStyle> noteStyleFromRawValue(const QString& raw);
QString noteStyleDisplayName(NoteStyle style);

}  // namespace brevio
