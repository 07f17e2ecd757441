#include "vault/NoteDate.h"

#include "vault/NoteText.h"

namespace brevio {
namespace {

// Reads `count` ASCII digits at `at`; -1 when any of them is not a digit.
int digits(QStringView text, qsizetype at, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    const char16_t c = text[at + i].unicode();
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c - u'0');
  }
  return value;
}

std::optional<QDate> fullDate(QStringView text) {
  if (text.size() < 10 || text[4] != u'-' || text[7] != u'-') return std::nullopt;
  const int year = digits(text, 0, 4);
  const int month = digits(text, 5, 2);
  const int day = digits(text, 8, 2);
  if (year < 0 || month < 0 || day < 0) return std::nullopt;
  const QDate date(year, month, day);
  if (!date.isValid()) return std::nullopt;
  return date;
}

}  // namespace

std::optional<QDateTime> parseInternetDateTime(QStringView text) {
  // yyyy-MM-ddTHH:mm:ss then Z (20 characters) or ±hh:mm (25 characters)
  if (text.size() != 20 && text.size() != 25) return std::nullopt;
  const auto date = fullDate(text);
  if (!date || text[10] != u'T' || text[13] != u':' || text[16] != u':') return std::nullopt;
  const int hour = digits(text, 11, 2);
  const int minute = digits(text, 14, 2);
  const int second = digits(text, 17, 2);
  if (hour < 0 || minute < 0 || second < 0) return std::nullopt;
  const QTime time(hour, minute, second);
  if (!time.isValid()) return std::nullopt;
  int offsetSeconds = 0;
  if (text.size() == 20) {
    if (text[19] != u'Z') return std::nullopt;
  } else {
    const QChar sign = text[19];
    if ((sign != u'+' && sign != u'-') || text[22] != u':') return std::nullopt;
    const int offsetHours = digits(text, 20, 2);
    const int offsetMinutes = digits(text, 23, 2);
    if (offsetHours < 0 || offsetMinutes < 0 || offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
    offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (sign == u'-' ? -1 : 1);
  }
  return QDateTime(*date, time, Qt::UTC).addSecs(-offsetSeconds);
}

std::optional<QDateTime> parseNoteDate(QStringView text) {
  const QStringView value = trimmedOf(text, kSpacesAndTabs);
  if (auto dateTime = parseInternetDateTime(value)) return dateTime;
  if (value.size() != 10) return std::nullopt;
  const auto date = fullDate(value);
  if (!date) return std::nullopt;
  return QDateTime(*date, QTime(0, 0), Qt::UTC);
}

}  // namespace brevio
