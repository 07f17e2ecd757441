#include "platform/core/ControlCharacters.h"

namespace brevio {

bool containsControlCharacter(const QString& text) {
  for (const QChar character : text) {
    const char16_t unit = character.unicode();
    if (unit < 32 && unit != u'\t') return true;
  }
  return false;
}

QString trimmedSpacesAndTabs(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  const auto blank = [](QChar character) { return character == QLatin1Char(' ') || character == QLatin1Char('\t'); };
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  return text.mid(start, end - start);
}

}  // namespace brevio
