#include "ui/TimeCode.h"

#include <QStringList>

namespace brevio {

std::optional<double> parseTimeCode(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  double seconds = 0;
  for (const QString& part : parts) {
    for (const QChar c : part)
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const qint64 value = part.toLongLong(&ok);
    if (!ok) return std::nullopt;
    seconds = seconds * 60 + static_cast<double>(value);
  }
  return seconds;
}

}  // namespace brevio
