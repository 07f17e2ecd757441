#include "platform/speech/NormalizedWords.h"

#include <QRegularExpression>

namespace brevio {

QStringList normalizedWords(const QString& text) {
  static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
  QStringList words;
  for (const QString& piece : text.split(whiteSpace, Qt::SkipEmptyParts)) {
    QString word;
    for (char32_t c : piece.toUcs4()) {
      if (QChar::isLetterOrNumber(c)) word += QString::fromUcs4(&c, 1);
    }
    word = word.toLower();
    if (!word.isEmpty()) words << word;
  }
  return words;
}

}  // namespace brevio
