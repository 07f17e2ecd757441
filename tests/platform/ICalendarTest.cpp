#include "platform/calendar/ICalendar.h"
#include "platform/core/Log.h"

#include <QFile>

#include <gtest/gtest.h>

namespace brevio {
namespace {

QByteArray fixture(const char* name) {
  QFile file(QStringLiteral(BREVIO_CALENDAR_FIXTURES "/") + QString::fromUtf8(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return file.readAll();
}

QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromUtf8(iso), Qt::ISODate).toUTC(); }

// One occurrence as "title | start | end | id", times in UTC.
QString row(const CalendarEvent& event) {
  const auto iso = [](const QDateTime& at) { return at.toUTC().toString(Qt::ISODate); };
  return event.title.value_or(QStringLiteral("-")) + QStringLiteral(" | ") + iso(event.startDate) +
         QStringLiteral(" | ") + iso(event.endDate) + QStringLiteral(" | ") +
         event.eventIdentifier.value_or(QStringLiteral("-"));
}

QStringList rows(const QList<CalendarEvent>& events) {
  QStringList result;
  for (const CalendarEvent& event : events)
    if (!event.isAllDay) result.append(row(event));
  return result;
}

TEST(ICalendar, ExpandsRepeatingEventsInTheirZone) {
  struct Case {
    const char* file;
    const char* from;
    const char* to;
    QStringList expected;
  };
  const std::vector<Case> cases = {
      // Weekly on Mondays at 09:00 Berlin time across the switch to summer
      // time, with a removed, an added, a moved and a cancelled occurrence.
      {"weekly.ics", "2026-03-01T00:00:00Z", "2026-04-30T00:00:00Z",
       {"Standup | 2026-03-02T08:00:00Z | 2026-03-02T08:15:00Z | standup-1/20260302T080000Z",
        "Standup | 2026-03-12T14:00:00Z | 2026-03-12T14:15:00Z | standup-1/20260312T140000Z",
        "Standup | 2026-03-30T07:00:00Z | 2026-03-30T07:15:00Z | standup-1/20260330T070000Z",
        "Standup | 2026-04-06T07:00:00Z | 2026-04-06T07:15:00Z | standup-1/20260406T070000Z",
        "Standup (moved) | 2026-03-17T09:00:00Z | 2026-03-17T09:30:00Z | standup-1/20260316T080000Z"}},
      // Only what overlaps the window; the moved occurrence is found at its new time.
      {"weekly.ics", "2026-03-16T07:00:00Z", "2026-03-17T09:10:00Z",
       {"Standup (moved) | 2026-03-17T09:00:00Z | 2026-03-17T09:30:00Z | standup-1/20260316T080000Z"}},
      {"weekly.ics", "2026-03-02T08:15:00Z", "2026-03-02T09:00:00Z", {}},
      // A zone defined in the file (as some mail programs name it), daily
      // until a moment in UTC, across the American switch to summer time.
      {"zones.ics", "2026-03-06T00:00:00Z", "2026-03-12T00:00:00Z",
       {"Client sync | 2026-03-06T21:00:00Z | 2026-03-06T21:45:00Z | sync@corp/20260306T210000Z",
        "Client sync | 2026-03-07T21:00:00Z | 2026-03-07T21:45:00Z | sync@corp/20260307T210000Z",
        "Client sync | 2026-03-08T20:00:00Z | 2026-03-08T20:45:00Z | sync@corp/20260308T200000Z",
        "Client sync | 2026-03-09T20:00:00Z | 2026-03-09T20:45:00Z | sync@corp/20260309T200000Z",
        "Client sync | 2026-03-10T20:00:00Z | 2026-03-10T20:45:00Z | sync@corp/20260310T200000Z",
        "- | 2026-03-09T13:00:00Z | 2026-03-09T14:00:00Z | focus"}},
  };
  for (const Case& c : cases) {
    const auto calendar = ICalendar::parse(fixture(c.file));
    ASSERT_TRUE(calendar) << c.file;
    EXPECT_EQ(rows(calendar->events(utc(c.from), utc(c.to), {})).join(QLatin1Char('\n')).toStdString(),
              c.expected.join(QLatin1Char('\n')).toStdString())
        << c.file << " " << c.from;
  }
}

TEST(ICalendar, ReadsParticipantsLinksAndWholeDays) {
  const auto weekly = ICalendar::parse(fixture("weekly.ics"));
  ASSERT_TRUE(weekly);
  const QList<CalendarEvent> events =
      weekly->events(utc("2026-03-02T00:00:00Z"), utc("2026-03-03T00:00:00Z"), {QStringLiteral("mailto:Me@Example.org")});
  ASSERT_EQ(events.size(), 1);
  const CalendarEvent& standup = events.constFirst();
  ASSERT_TRUE(standup.attendees);
  ASSERT_EQ(standup.attendees->size(), 3);
  EXPECT_TRUE(standup.attendees->at(0).isCurrentUser);  // the user's address in other letter case
  EXPECT_EQ(standup.attendees->at(1).name, QStringLiteral("Ana Lima"));
  EXPECT_FALSE(standup.attendees->at(2).name);
  EXPECT_EQ(standup.attendees->at(2).url, QUrl(QStringLiteral("mailto:ben.ortiz@example.org")));
  ASSERT_TRUE(standup.organizer);
  EXPECT_TRUE(standup.organizer->isCurrentUser);
  EXPECT_EQ(standup.notes, QStringLiteral("Agenda first.\nJoin: https://example.zoom.us/j/123?pwd=x"));

  const auto zones = ICalendar::parse(fixture("zones.ics"));
  ASSERT_TRUE(zones);
  const QList<CalendarEvent> later = zones->events(utc("2026-03-09T00:00:00Z"), utc("2026-03-09T23:00:00Z"), {});
  const auto offsite = std::find_if(later.cbegin(), later.cend(), [](const CalendarEvent& e) { return e.isAllDay; });
  ASSERT_NE(offsite, later.cend());
  EXPECT_EQ(offsite->title, QStringLiteral("Offsite"));
  EXPECT_EQ(offsite->startDate.date(), QDate(2026, 3, 9));
  EXPECT_EQ(offsite->endDate.date(), QDate(2026, 3, 11));
  EXPECT_EQ(offsite->eventIdentifier, QStringLiteral("offsite"));
  const auto focus = std::find_if(later.cbegin(), later.cend(),
                                  [](const CalendarEvent& e) { return e.eventIdentifier == QStringLiteral("focus"); });
  ASSERT_NE(focus, later.cend());
  EXPECT_FALSE(focus->attendees);  // no participant list at all
  EXPECT_FALSE(focus->hasAttendees());
}

TEST(ICalendar, DamagedTextKeepsWhatCanBeRead) {
  const auto calendar = ICalendar::parse(fixture("damaged.ics"));
  ASSERT_TRUE(calendar);
  const QStringList found = rows(calendar->events(utc("2026-03-02T00:00:00Z"), utc("2026-03-03T00:00:00Z"), {}));
  EXPECT_TRUE(found.contains(QStringLiteral("Survives | 2026-03-02T10:00:00Z | 2026-03-02T11:00:00Z | ok-1")))
      << found.join(QLatin1Char('\n')).toStdString();
  EXPECT_FALSE(ICalendar::parse("<html><body>Sign in</body></html>"));
  EXPECT_FALSE(ICalendar::parse(QByteArray()));
}

TEST(ICalendar, HugeCalendarsAndEndlessRulesStayBounded) {
  QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  for (int i = 0; i < 20000; ++i) {
    const QDateTime start = utc("2020-01-01T00:00:00Z").addSecs(qint64(i) * 3600);
    const QByteArray stamp = start.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    text += "BEGIN:VEVENT\r\nUID:e" + QByteArray::number(i) + "\r\nSUMMARY:Filler\r\nDTSTART:" + stamp +
            "\r\nDURATION:PT30M\r\nEND:VEVENT\r\n";
  }
  // Every second since 1970 (jumps ahead), and every minute since 1970 with a
  // count (cannot jump: too many steps to today, left out).
  text += "BEGIN:VEVENT\r\nUID:tick\r\nSUMMARY:Tick\r\nDTSTART:19700101T000000Z\r\nRRULE:FREQ=SECONDLY\r\n"
          "END:VEVENT\r\n";
  text += "BEGIN:VEVENT\r\nUID:count\r\nSUMMARY:Counted\r\nDTSTART:19700101T000000Z\r\n"
          "RRULE:FREQ=MINUTELY;COUNT=100000000\r\nEND:VEVENT\r\n";
  text += "END:VCALENDAR\r\n";
  const auto calendar = ICalendar::parse(text);
  ASSERT_TRUE(calendar);
  const QList<CalendarEvent> events = calendar->events(utc("2021-01-01T00:00:00Z"), utc("2021-01-01T00:00:10Z"), {});
  int ticks = 0;
  int fillers = 0;
  for (const CalendarEvent& event : events) {
    if (event.title == QStringLiteral("Tick")) ++ticks;
    if (event.title == QStringLiteral("Filler")) ++fillers;
    EXPECT_NE(event.title, QStringLiteral("Counted"));
  }
  EXPECT_EQ(ticks, 10);
  EXPECT_EQ(fillers, 1);
}

QByteArray calendarOf(const QByteArray& events) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + events + "END:VCALENDAR\r\n";
}

QByteArray event(const QByteArray& uid, const QByteArray& lines) {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + uid + "\r\n" + lines + "END:VEVENT\r\n";
}

QStringList titles(const QList<CalendarEvent>& events) {
  QStringList found;
  for (const CalendarEvent& e : events) found.append(e.title.value_or(QString()));
  found.sort();
  return found;
}

TEST(ICalendar, RefusesComponentsNestedTooDeepWithALogLine) {
  // Six megabytes of components each opened inside the last.
  QByteArray nested = "BEGIN:VCALENDAR\r\n";
  nested += QByteArray("BEGIN:VEVENT\r\n").repeated(420000);
  LogCapture log;
  EXPECT_FALSE(ICalendar::parse(nested));
  EXPECT_TRUE(log.contains(QStringLiteral("calendar: refused, its components nest"))) << log.lines().join(u'\n').toStdString();
  // Damage a few levels deep is still read.
  const QByteArray unclosed = calendarOf(event("a", "DTSTART:20260302T100000Z\r\nDURATION:PT1H\r\n") +
                                         "BEGIN:VEVENT\r\nUID:b\r\nBEGIN:VALARM\r\n");
  EXPECT_TRUE(ICalendar::parse(unclosed));
}

TEST(ICalendar, NulBytesAndLongCountsKeepWhatCanBeRead) {
  const QByteArray text = calendarOf(
      event("before", "DTSTART:20260302T100000Z\r\nDURATION:PT1H\r\n") +
      event("with-nul", QByteArray("DESCRIPTION:a") + '\0' + "b\r\nDTSTART:20260302T100000Z\r\nDURATION:PT1H\r\n") +
      event("after", "DTSTART:20260302T100000Z\r\nDURATION:PT1H\r\n") +
      // Hourly since 2020 for a million hours: about 54,000 steps to 2026.
      event("hourly", "DTSTART:20200101T000000Z\r\nDURATION:PT30M\r\nRRULE:FREQ=HOURLY;COUNT=1000000\r\n") +
      // A count that ends before the window.
      event("short", "DTSTART:20200101T000000Z\r\nDURATION:PT30M\r\nRRULE:FREQ=HOURLY;COUNT=3\r\n"));
  const auto calendar = ICalendar::parse(text);
  ASSERT_TRUE(calendar);
  const QList<CalendarEvent> found = calendar->events(utc("2026-03-02T10:00:00Z"), utc("2026-03-02T10:20:00Z"), {});
  EXPECT_EQ(titles(found), (QStringList{"after", "before", "hourly", "with-nul"}));
  for (const CalendarEvent& e : found) {
    if (e.title == QStringLiteral("hourly")) {
      EXPECT_EQ(e.startDate, utc("2026-03-02T10:00:00Z"));
    }
  }
}

TEST(ICalendar, RulesThatNeverMatchCannotStallAQuery) {
  QByteArray events = event("real", "DTSTART:20260302T100000Z\r\nDURATION:PT1H\r\n");
  // February never has a 31st: the library would try every minute to 2037.
  events += event("never", "DTSTART:20200101T000000Z\r\nRRULE:FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=31\r\n");
  events += event("never-counted",
                  "DTSTART:19700101T000000Z\r\nRRULE:FREQ=MINUTELY;COUNT=5;BYMONTH=2;BYMONTHDAY=31\r\n");
  const auto calendar = ICalendar::parse(calendarOf(events));
  ASSERT_TRUE(calendar);
  LogCapture log;
  EXPECT_EQ(titles(calendar->events(utc("2026-03-02T09:00:00Z"), utc("2026-03-02T12:00:00Z"), {})),
            QStringList{"real"});
  EXPECT_TRUE(log.contains(QStringLiteral("calendar: 1 repeating event would take up to")));

  // Many such rules, each cheap alone, share one budget per query.
  QByteArray many = event("real", "DTSTART:20260302T100000Z\r\nDURATION:PT1H\r\n");
  for (int i = 0; i < 150; ++i)
    many += event("n" + QByteArray::number(i), "DTSTART:20200101T000000Z\r\nRRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=31\r\n");
  const auto crowded = ICalendar::parse(calendarOf(many));
  ASSERT_TRUE(crowded);
  log.clear();
  EXPECT_EQ(titles(crowded->events(utc("2026-03-02T00:00:00Z"), utc("2026-03-03T00:00:00Z"), {})),
            QStringList{"real"});
  EXPECT_TRUE(log.contains(QStringLiteral("the rest of this calendar's repeating events are left out")));
}

TEST(ICalendar, ThousandsOfRulesLeftOutSayItInOneLinePerQuery) {
  QByteArray events = event("real", "DTSTART:20260302T100000Z\r\nDURATION:PT1H\r\n");
  // Each, counted from its start in 2020, would walk millions of seconds to
  // reach the window.
  for (int i = 0; i < 2000; ++i)
    events += event("far" + QByteArray::number(i), "DTSTART:20200101T000000Z\r\nRRULE:FREQ=SECONDLY;COUNT=900000000\r\n");
  const auto calendar = ICalendar::parse(calendarOf(events));
  ASSERT_TRUE(calendar);
  LogCapture log;
  for (int pass = 0; pass < 2; ++pass)
    EXPECT_EQ(titles(calendar->events(utc("2026-03-02T09:00:00Z"), utc("2026-03-02T12:00:00Z"), {})),
              QStringList{"real"});
  QStringList calendarLines = log.lines();
  calendarLines.removeIf([](const QString& line) { return !line.contains(QStringLiteral("calendar:")); });
  ASSERT_EQ(calendarLines.size(), 2) << calendarLines.join(u'\n').toStdString();
  EXPECT_TRUE(calendarLines.first().contains(QStringLiteral("calendar: 2000 repeating events would take up to")));
}

}  // namespace
}  // namespace brevio
