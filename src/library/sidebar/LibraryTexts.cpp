#include "library/sidebar/LibraryTexts.h"

#include "library/sidebar/LocaleDatePattern.h"

namespace brevio {
namespace {

// The first day of the week that holds `day`, by the locale's first weekday.
QDate weekStart(const QDate& day, const QLocale& locale) {
  const int first = int(locale.firstDayOfWeek());
  const int back = (day.dayOfWeek() - first + 7) % 7;
  return day.addDays(-back);
}

QString shortTime(const QDateTime& instant, const QLocale& locale) {
  return shortTimeText(instant.toLocalTime().time(), locale);
}

}  // namespace

QString libraryGroupTitle(const std::optional<QDateTime>& date, const QDateTime& now, const QLocale& locale) {
  if (!date || !date->isValid()) return QStringLiteral("Undated");
  return libraryGroupTitleOfDay(date->toLocalTime().date(), now.toLocalTime().date(), locale);
}

QString libraryGroupTitleOfDay(const QDate& day, const QDate& today, const QLocale& locale) {
  if (day == today) return QStringLiteral("Today");
  if (day == today.addDays(-1)) return QStringLiteral("Yesterday");
  if (weekStart(day, locale) == weekStart(today, locale)) return QStringLiteral("This week");
  if (day.year() == today.year() && day.month() == today.month()) return QStringLiteral("This month");
  return locale.toString(day, monthYearPattern(locale, day.month()));
}

QString upcomingTimeLabel(const MeetingInfo& meeting, const QDateTime& now, const QLocale& locale) {
  if (now >= meeting.start && now < meeting.end)
    return QStringLiteral("now \u00B7 until ") + shortTime(meeting.end, locale);
  const QString start = shortTime(meeting.start, locale);
  const QDate day = meeting.start.toLocalTime().date();
  const QDate today = now.toLocalTime().date();
  if (day == today) return QStringLiteral("Today ") + start;
  if (day == today.addDays(1)) return QStringLiteral("Tomorrow ") + start;
  return locale.dayName(day.dayOfWeek(), QLocale::LongFormat) + u' ' + start;
}

QString shortTimeText(const QTime& time, const QLocale& locale) {
  QString format = locale.timeFormat(QLocale::ShortFormat);
  format.remove(QStringLiteral(":ss"));
  format.remove(QStringLiteral(".ss"));
  return locale.toString(time, format);
}

SpeechModelWaitStatus speechModelWaitStatus(const WhisperLargeDownload::Status& download) {
  using Kind = WhisperLargeDownload::Kind;
  const QString waiting = QStringLiteral("Waits for the speech model for this language.");
  switch (download.kind) {
    case Kind::downloading: return {waiting, false, download.fraction};
    case Kind::idle:
    case Kind::ready: return {waiting, false, std::nullopt};
    case Kind::waitingForWiFi:
      return {QStringLiteral("Waits for the speech model, which downloads on Wi-Fi."), false, std::nullopt};
    case Kind::waitingForCall:
      return {QStringLiteral("Waits for the speech model, which downloads after your call."), false, std::nullopt};
    case Kind::notEnoughSpace:
      return {QStringLiteral("The speech model for this language needs 1.6\u00A0GB of free space."), true, std::nullopt};
    case Kind::failed:
      return {QStringLiteral("The speech model for this language could not be downloaded."), true, std::nullopt};
  }
  return {waiting, false, std::nullopt};
}

SpeechModelWaitStatus speechModelWaitStatus() { return speechModelWaitStatus(WhisperLargeDownload::shared().status()); }

QString meetingCountText(qsizetype count) {
  return QString::number(count) + (count == 1 ? QStringLiteral(" meeting") : QStringLiteral(" meetings"));
}

}  // namespace brevio
