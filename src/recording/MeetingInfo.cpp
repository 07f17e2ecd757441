#include "recording/MeetingInfo.h"

#include "platform/core/ReferenceDate.h"

#include <charconv>
#include <cmath>

namespace brevio {

QString referenceSecondsText(const QDateTime& instant) {
  const double seconds = referenceSeconds(instant);
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
  QString textForm = QString::fromLatin1(buffer, result.ptr - buffer);
  const bool hasFraction = textForm.contains(QLatin1Char('.')) || textForm.contains(QLatin1Char('e')) ||
                           !std::isfinite(seconds);
  if (!hasFraction) textForm += QStringLiteral(".0");
  return textForm;
}

QString MeetingInfo::key() const {
  return title + QLatin1Char('|') + referenceSecondsText(start) + QLatin1Char('|') + eventID;
}

}  // namespace brevio
