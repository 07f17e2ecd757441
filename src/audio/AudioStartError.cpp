#include "audio/AudioStartError.h"

#include <QStringList>

namespace brevio {
namespace {

bool separates(QChar c) {
  return c.isSpace() || c.category() == QChar::Other_Control || c == QChar(0x2028) || c == QChar(0x2029);
}

}  // namespace

QString AudioStartError::condensed(const QString& text) {
  QStringList pieces;
  QString current;
  for (const QChar c : text) {
    if (separates(c)) {
      if (!current.isEmpty()) pieces.append(std::exchange(current, QString()));
    } else {
      current.append(c);
    }
  }
  if (!current.isEmpty()) pieces.append(current);
  QString joined = pieces.join(QLatin1Char(' '));
  joined.replace(QLatin1Char('<'), QLatin1Char('(')).replace(QLatin1Char('>'), QLatin1Char(')'));
  return joined.trimmed();
}

}  // namespace brevio
