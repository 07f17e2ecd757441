#include "meeting/MeetingMonitor.h"

#include "ScopedDefaults.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

class MeetingRecordTest : public testing::Test {
 protected:
  std::optional<QString> storedSelfName() { return m_defaults->string(QLatin1String(kCalendarSelfNameKey)); }

  test::ScopedDefaults m_defaults;
};

QDateTime referencePlus(double seconds) {
  return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(static_cast<qint64>(seconds * 1000));
}

CalendarParticipant participant(const char* name, const char* address, bool self = false) {
  CalendarParticipant p;
  if (name) p.name = QString::fromUtf8(name);
  p.url = QUrl(QString::fromUtf8(address));
  p.isCurrentUser = self;
  return p;
}

TEST_F(MeetingRecordTest, KeyAndEquality) {
  MeetingInfo info{QStringLiteral("Standup"), referencePlus(600), referencePlus(900), std::nullopt, {},
                   QStringLiteral("E1")};
  EXPECT_EQ(info.key(), QStringLiteral("Standup|600.0|E1"));
  MeetingInfo half = info;
  half.start = referencePlus(600.5);
  EXPECT_EQ(half.key(), QStringLiteral("Standup|600.5|E1"));

  MeetingInfo a = info;
  a.attendees = {QStringLiteral("Ana"), QStringLiteral("Ben")};
  MeetingInfo b = info;
  b.attendees = {QStringLiteral("Ben"), QStringLiteral("Ana")};
  EXPECT_NE(a, b);
  MeetingInfo c = info;
  c.eventID = QStringLiteral("E2");
  EXPECT_NE(info, c);
  EXPECT_EQ(info, MeetingInfo(info));
}

TEST_F(MeetingRecordTest, EventWithoutTitleOrIdentifier) {
  CalendarEvent event;
  event.startDate = referencePlus(0);
  event.endDate = referencePlus(60);
  const MeetingInfo info = MeetingMonitor::meetingInfo(event);
  EXPECT_EQ(info.title, QStringLiteral("Meeting"));
  EXPECT_EQ(info.eventID, QString());
  EXPECT_TRUE(info.attendees.isEmpty());
  EXPECT_FALSE(info.joinURL.has_value());
}

TEST_F(MeetingRecordTest, JoinLinkSearch) {
  const struct {
    const char* url;
    const char* location;
    const char* notes;
    const char* expected;  // nullptr: no link
  } cases[] = {
      {"https://zoom.us/j/1", nullptr, "https://meet.google.com/abc-defg-hij", "https://zoom.us/j/1"},
      {nullptr, "https://example.com/room", "join https://meet.google.com/abc", "https://meet.google.com/abc"},
      {nullptr, "https://evil.com/x then https://acme.zoom.us/j/9", nullptr, "https://acme.zoom.us/j/9"},
      {nullptr, "http://zoom.us/j/1", nullptr, nullptr},
      {nullptr, "HTTPS://zoom.us/j/1", nullptr, nullptr},
      {nullptr, "https://ZOOM.US/j/2", nullptr, "https://zoom.us/j/2"},
      {nullptr, "https://zoom.us.evil.com/j/1 https://notzoom.us/j/1", nullptr, nullptr},
      {nullptr, "Join: https://teams.microsoft.com/l/meetup-join/1.", nullptr,
       "https://teams.microsoft.com/l/meetup-join/1"},
      {nullptr, "(https://whereby.com/room)", nullptr, "https://whereby.com/room"},
      {nullptr, "<https://teams.live.com/meet/5>", nullptr, "https://teams.live.com/meet/5"},
      {nullptr, "https://acme.webex.com/meet/a_(b)", nullptr, "https://acme.webex.com/meet/a_(b)"},
  };
  for (const auto& c : cases) {
    CalendarEvent event;
    if (c.url) event.url = QUrl(QString::fromUtf8(c.url));
    if (c.location) event.location = QString::fromUtf8(c.location);
    if (c.notes) event.notes = QString::fromUtf8(c.notes);
    const auto link = MeetingMonitor::joinURL(event);
    if (!c.expected) {
      EXPECT_FALSE(link.has_value()) << (c.location ? c.location : c.url);
    } else {
      ASSERT_TRUE(link.has_value()) << c.expected;
      EXPECT_EQ(link->toString(), QString::fromUtf8(c.expected));
    }
  }
}

TEST_F(MeetingRecordTest, AttendeesLeaveOutTheUserAndEmptyNames) {
  CalendarEvent event;
  event.attendees = QList<CalendarParticipant>{participant("Me Myself", "mailto:me@x.com", true),
                                               participant(nullptr, "mailto:ana.b@x.com"),
                                               participant("Ben", "mailto:ben@x.com"),
                                               participant("", "")};
  EXPECT_EQ(MeetingMonitor::attendeeNames(event), (QStringList{QStringLiteral("ana.b"), QStringLiteral("Ben")}));
  EXPECT_FALSE(storedSelfName().has_value()) << "not organised by the user: nothing learned";
}

TEST_F(MeetingRecordTest, LearnsTheUsersNameFromOwnEvents) {
  CalendarEvent event;
  event.organizer = participant("Organizer Entry", "mailto:me@x.com", true);
  event.attendees = QList<CalendarParticipant>{participant("Ana", "mailto:ana@x.com"),
                                               participant("Jo\nSmith", "mailto:me@x.com", true)};
  MeetingMonitor::meetingInfo(event);
  EXPECT_EQ(storedSelfName(), QStringLiteral("Jo Smith"));

  int writes = 0;
  QObject::connect(&*m_defaults, &UserDefaults::changed, [&](const QString&) { ++writes; });
  MeetingMonitor::meetingInfo(event);
  EXPECT_EQ(writes, 0) << "an equal name is not written again";

  CalendarEvent longName;
  longName.organizer = participant("", "mailto:me@x.com", true);
  longName.organizer->name = QString(59, QLatin1Char('n')) + QStringLiteral(" tail");
  longName.attendees = QList<CalendarParticipant>{};
  MeetingMonitor::attendeeNames(longName);
  EXPECT_EQ(storedSelfName(), QString(59, QLatin1Char('n')));

  CalendarEvent noList;
  noList.organizer = participant("Someone Else", "mailto:me@x.com", true);
  MeetingMonitor::attendeeNames(noList);
  EXPECT_EQ(storedSelfName(), QString(59, QLatin1Char('n'))) << "an event without participants learns nothing";
}

}  // namespace
}  // namespace brevio
