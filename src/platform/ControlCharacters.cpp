#include "platform/ControlCharacters.h"

namespace brevio {

bool containsControlCharacter(const QString& text) {
  for (const QChar character : text) {
    const char16_t unit = character.unicode();
    if (unit < 32 && unit != u'\t') return true;
  }
  return false;
}

}  // namespace brevio
