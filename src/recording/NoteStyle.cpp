#include "recording/NoteStyle.h"

namespace brevio {

QList<NoteStyle> allNoteStyles() {
  return {NoteStyle::Minutes, NoteStyle::Brief, NoteStyle::Client, NoteStyle::Interview};
}

QString noteStyleRawValue(NoteStyle style) {
  switch (style) {
    case NoteStyle::Minutes: return QStringLiteral("minutes");
    case NoteStyle::Brief: return QStringLiteral("brief");
    case NoteStyle::Client: return QStringLiteral("client");
    case NoteStyle::Interview: return QStringLiteral("interview");
  }
  return {};
}

std::optional<NoteStyle> noteStyleFromRawValue(const QString& raw) {
  for (const NoteStyle style : allNoteStyles())
    if (noteStyleRawValue(style) == raw) return style;
  return std::nullopt;
}

QString noteStyleDisplayName(NoteStyle style) {
  switch (style) {
    case NoteStyle::Minutes: return QStringLiteral("Minutes");
    case NoteStyle::Brief: return QStringLiteral("Brief");
    case NoteStyle::Client: return QStringLiteral("Client call");
    case NoteStyle::Interview: return QStringLiteral("Interview");
  }
  return {};
}

}  // namespace brevio
