#include "meeting/NoteStyleDefaults.h"

#include "meeting/TextRules.h"
#include "platform/core/FeatureSwitch.h"
#include "platform/core/UserDefaults.h"

namespace brevio {

NoteStyle storedDefaultNoteStyle() {
  if (!featureSwitch(FeatureSwitch::NoteStyles, true)) return NoteStyle::Minutes;
  const auto stored = UserDefaults::standard().string(QLatin1String(kNoteStyleDefaultKey));
  if (!stored) return NoteStyle::Minutes;
  return noteStyleFromRawValue(*stored).value_or(NoteStyle::Minutes);
}

void setStoredDefaultNoteStyle(NoteStyle style) {
  UserDefaults::standard().set(QLatin1String(kNoteStyleDefaultKey), noteStyleRawValue(style));
}

QString noteCustomInstructions() {
  if (!featureSwitch(FeatureSwitch::NoteStyles, true)) return {};
  return text::trimWhite(UserDefaults::standard().string(QLatin1String(kNoteStyleCustomInstructionsKey)).value_or(QString()));
}

void setNoteCustomInstructions(const QString& instructions) {
  UserDefaults::standard().set(QLatin1String(kNoteStyleCustomInstructionsKey), text::trimWhite(instructions));
}

}  // namespace brevio
