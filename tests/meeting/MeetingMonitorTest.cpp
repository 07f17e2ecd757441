#include "meeting/ICalendarStore.h"
#include "meeting/MeetingMonitor.h"

#include "ScopedDefaults.h"
#include "platform/core/Clock.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <mutex>

namespace brevio {
namespace {

// Calendars as a test sets them.
class ScriptedStore final : public CalendarStore {
 public:
  CalendarAuthorization authorizationStatus() const override {
    std::scoped_lock lock(m_mutex);
    return m_status;
  }
  QList<CalendarEvent> events(const QDateTime& from, const QDateTime& to) override {
    std::scoped_lock lock(m_mutex);
    ++m_queries;
    QList<CalendarEvent> found;
    for (const CalendarEvent& event : m_events)
      if (event.startDate < to && event.endDate > from) found.append(event);
    return found;
  }
  void reset() override {
    std::scoped_lock lock(m_mutex);
    ++m_resets;
  }

  void setStatus(CalendarAuthorization status) {
    std::scoped_lock lock(m_mutex);
    m_status = status;
  }
  void setEvents(QList<CalendarEvent> events) {
    std::scoped_lock lock(m_mutex);
    m_events = std::move(events);
  }
  int queries() const {
    std::scoped_lock lock(m_mutex);
    return m_queries;
  }
  int resets() const {
    std::scoped_lock lock(m_mutex);
    return m_resets;
  }

 private:
  mutable std::mutex m_mutex;
  CalendarAuthorization m_status = CalendarAuthorization::fullAccess;
  QList<CalendarEvent> m_events;
  int m_queries = 0;
  int m_resets = 0;
};

const QDateTime kNow(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

CalendarEvent event(const char* id, double startMinutes, double endMinutes, bool attendees = true) {
  CalendarEvent e;
  e.title = QStringLiteral("Meeting ") + QString::fromUtf8(id);
  e.eventIdentifier = QString::fromUtf8(id);
  e.startDate = kNow.addSecs(static_cast<qint64>(startMinutes * 60));
  e.endDate = kNow.addSecs(static_cast<qint64>(endMinutes * 60));
  if (attendees) e.attendees = QList<CalendarParticipant>{{QStringLiteral("Ana"), QUrl(), false}};
  return e;
}

template <typename T>
T await(QCoro::Task<T> task) {
  return QCoro::waitFor(std::move(task));
}

class MeetingMonitorTest : public testing::Test {
 protected:
  MeetingMonitorTest() : m_clock(kNow), m_store(std::make_shared<ScriptedStore>()) {
    Clock::overrideShared(&m_clock);
    CalendarStore::overrideShared(m_store);
  }
  ~MeetingMonitorTest() override {
    CalendarStore::overrideShared(nullptr);
    Clock::overrideShared(nullptr);
  }

  std::optional<QString> chosenAt(const QDateTime& now) {
    const auto meeting = MeetingMonitor::currentOrNextMeeting(now, MeetingMonitor::kLookaheadSeconds);
    if (!meeting) return std::nullopt;
    return meeting->eventID;
  }

  void watch(MeetingMonitor& monitor) {
    monitor.onChange = [this](const std::optional<MeetingInfo>& meeting) { m_published.push_back(meeting); };
    monitor.start();
    settle(monitor);
  }
  void settle(MeetingMonitor& monitor) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor.isTicking(); }, 5000));
  }
  void advance(MeetingMonitor& monitor, int seconds) {
    m_clock.advance(Milliseconds(seconds * 1000));
    settle(monitor);
  }

  test::ScopedDefaults m_defaults;
  VirtualClock m_clock;
  std::shared_ptr<ScriptedStore> m_store;
  std::vector<std::optional<MeetingInfo>> m_published;
};

TEST_F(MeetingMonitorTest, ChoosesTheCurrentOrNextMeeting) {
  CalendarEvent allDay = event("allday", -60, 600);
  allDay.isAllDay = true;
  CalendarEvent linkOnly = event("link", 2, 30, false);
  linkOnly.notes = QStringLiteral("Join https://meet.google.com/abc-defg-hij");
  struct Case {
    const char* what;
    QList<CalendarEvent> events;
    std::optional<QString> expected;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, std::nullopt},
      {"starts in 11 minutes", {event("a", 11, 40)}, std::nullopt},
      {"starts in exactly 10 minutes", {event("a", 10, 40)}, QStringLiteral("a")},
      {"ended just now", {event("a", -30, 0)}, std::nullopt},
      {"all day", {allDay}, std::nullopt},
      {"no attendees, no link", {event("alone", 2, 30, false)}, std::nullopt},
      {"no attendees but a join link", {linkOnly}, QStringLiteral("link")},
      {"under way beats starting soon", {event("soon", 5, 30), event("now", -10, 20)}, QStringLiteral("now")},
      {"the later-started of two under way", {event("early", -50, 30), event("late", -5, 30)}, QStringLiteral("late")},
      {"the earlier of two upcoming", {event("b", 8, 30), event("a", 3, 30)}, QStringLiteral("a")},
      {"same start: smaller id", {event("zeta", 3, 30), event("Zeta", 3, 30)}, QStringLiteral("Zeta")},
  };
  for (const Case& c : cases) {
    m_store->setEvents(c.events);
    EXPECT_EQ(chosenAt(kNow), c.expected) << c.what;
  }
}

TEST_F(MeetingMonitorTest, PublishesTenMinutesAheadAndOnlyChanges) {
  m_store->setEvents({event("standup", 11, 26)});
  MeetingMonitor monitor;
  watch(monitor);
  EXPECT_TRUE(monitor.isWatching());
  EXPECT_TRUE(m_published.empty());
  advance(monitor, 30);  // 10.5 minutes ahead
  EXPECT_TRUE(m_published.empty());
  advance(monitor, 30);  // 10 minutes ahead
  ASSERT_EQ(m_published.size(), 1u);
  ASSERT_TRUE(m_published[0]);
  EXPECT_EQ(m_published[0]->eventID, QStringLiteral("standup"));
  EXPECT_EQ(m_published[0]->attendees, QStringList{QStringLiteral("Ana")});

  advance(monitor, 30);  // the same meeting: nothing new
  EXPECT_EQ(m_published.size(), 1u);
  CalendarEvent renamed = event("standup", 11, 26);
  renamed.title = QStringLiteral("Standup, renamed");
  m_store->setEvents({renamed});
  advance(monitor, 30);
  ASSERT_EQ(m_published.size(), 2u);
  EXPECT_EQ(m_published[1]->title, QStringLiteral("Standup, renamed"));

  monitor.start();  // still one timer
  EXPECT_EQ(m_clock.pendingTimerCount(), 1);
}

TEST_F(MeetingMonitorTest, LosingAccessDropsTheMeetingAndWaits) {
  m_store->setEvents({event("now", -5, 25)});
  MeetingMonitor monitor;
  watch(monitor);
  ASSERT_EQ(m_published.size(), 1u);

  m_store->setStatus(CalendarAuthorization::denied);
  advance(monitor, 30);
  ASSERT_EQ(m_published.size(), 2u);
  EXPECT_FALSE(m_published[1]);
  EXPECT_FALSE(monitor.isWatching());
  EXPECT_TRUE(monitor.isWaitingForAccess());
  const int queries = m_store->queries();
  advance(monitor, 300);
  EXPECT_EQ(m_store->queries(), queries);
  monitor.start();  // still no access: one registration, nothing else
  EXPECT_TRUE(monitor.isWaitingForAccess());
  EXPECT_EQ(m_published.size(), 2u);

  // Listing a calendar is how access is granted here.
  m_store->setStatus(CalendarAuthorization::fullAccess);
  m_defaults->set(QLatin1String(kCalendarSourcesKey), QStringList{QStringLiteral("/calendars/work.ics")});
  settle(monitor);
  EXPECT_TRUE(monitor.isWatching());
  EXPECT_FALSE(monitor.isWaitingForAccess());
  ASSERT_EQ(m_published.size(), 3u);
  EXPECT_EQ(m_published[2]->eventID, QStringLiteral("now"));
}

TEST_F(MeetingMonitorTest, WithoutAccessStaticQueriesAnswerEmpty) {
  m_store->setEvents({event("a", 1, 30)});
  m_store->setStatus(CalendarAuthorization::notDetermined);
  EXPECT_TRUE(await(MeetingMonitor::upcomingMeetings(5, 604800)).isEmpty());
  EXPECT_FALSE(await(MeetingMonitor::bestMeeting(kNow, kNow.addSecs(600))));
  EXPECT_FALSE(await(MeetingMonitor::requestAccess()));
  EXPECT_EQ(m_store->resets(), 0);
  m_store->setStatus(CalendarAuthorization::fullAccess);
  EXPECT_TRUE(await(MeetingMonitor::requestAccess()));
  EXPECT_EQ(m_store->resets(), 1);
}

TEST_F(MeetingMonitorTest, UpcomingMeetingsAreTheEarliestStarts) {
  QList<CalendarEvent> events;
  for (int i = 8; i >= 1; --i) events.append(event(QByteArray::number(i).constData(), i * 60, i * 60 + 30, false));
  CalendarEvent allDay = event("allday", 0, 1440);
  allDay.isAllDay = true;
  events.append(allDay);
  events.append(event("over", -60, 0));
  m_store->setEvents(events);
  const QList<MeetingInfo> five = await(MeetingMonitor::upcomingMeetings(5, 604800));
  QStringList ids;
  for (const MeetingInfo& meeting : five) ids.append(meeting.eventID);
  EXPECT_EQ(ids, (QStringList{"1", "2", "3", "4", "5"}));
  EXPECT_TRUE(await(MeetingMonitor::upcomingMeetings(0, 604800)).isEmpty());
}

TEST_F(MeetingMonitorTest, BestMeetingNeedsHalfTheSpan) {
  // A recording from 0 to 60 minutes.
  const QDateTime from = kNow;
  const QDateTime to = kNow.addSecs(3600);
  struct Case {
    const char* what;
    QList<CalendarEvent> events;
    std::optional<QString> expected;
  };
  const std::vector<Case> cases = {
      {"exactly half", {event("half", 30, 90)}, QStringLiteral("half")},
      {"less than half", {event("less", 31, 90)}, std::nullopt},
      {"the larger overlap", {event("small", -10, 35), event("big", 5, 60)}, QStringLiteral("big")},
      {"equal overlaps: the first", {event("first", 0, 40), event("second", 20, 60)}, QStringLiteral("first")},
  };
  for (const Case& c : cases) {
    m_store->setEvents(c.events);
    const auto best = await(MeetingMonitor::bestMeeting(from, to));
    EXPECT_EQ(best ? std::optional(best->eventID) : std::nullopt, c.expected) << c.what;
  }
  EXPECT_FALSE(await(MeetingMonitor::bestMeeting(from, from)));
}

TEST_F(MeetingMonitorTest, DismissalsLastUntilTheMeetingEnds) {
  MeetingInfo standup{QStringLiteral("Standup"), kNow, kNow.addSecs(900), std::nullopt, {}, QStringLiteral("E1")};
  MeetingInfo review{QStringLiteral("Review"), kNow, kNow.addSecs(3600), std::nullopt, {}, QStringLiteral("E2")};
  MeetingMonitor::dismiss(standup);
  MeetingMonitor::dismiss(review);
  EXPECT_EQ(MeetingMonitor::dismissedMeetings().keys(), (QStringList{review.key(), standup.key()}));

  m_clock.advance(Milliseconds(900 * 1000));  // the standup's end: over
  EXPECT_EQ(MeetingMonitor::dismissedMeetings().keys(), QStringList{review.key()});
  EXPECT_EQ(m_defaults->dictionary(QLatin1String(kDismissedMeetingsKey)).size(), 2);  // a read writes nothing
  MeetingMonitor::dismiss(review);
  EXPECT_EQ(m_defaults->dictionary(QLatin1String(kDismissedMeetingsKey)).keys(), QStringList{review.key()});

  m_defaults->set(QLatin1String(kDismissedMeetingsKey), QVariantMap{{QStringLiteral("x"), QStringLiteral("soon")}});
  EXPECT_TRUE(MeetingMonitor::dismissedMeetings().isEmpty());
  m_defaults->set(QLatin1String(kDismissedMeetingsKey), QStringLiteral("not a dictionary"));
  EXPECT_TRUE(MeetingMonitor::dismissedMeetings().isEmpty());
  MeetingMonitor::dismiss(review);  // the damaged value is replaced
  EXPECT_EQ(MeetingMonitor::dismissedMeetings().keys(), QStringList{review.key()});
}

// ---- The store of this machine's calendars ----

class CalendarFilesTest : public testing::Test {
 protected:
  static void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  static QByteArray meetingAt(const QDateTime& start, const char* uid, const char* title) {
    const auto stamp = [](const QDateTime& at) { return at.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1(); };
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:" + QByteArray(uid) + "\r\nSUMMARY:" +
           QByteArray(title) + "\r\nDTSTART:" + stamp(start) + "\r\nDTEND:" + stamp(start.addSecs(1800)) +
           "\r\nATTENDEE;CN=Ana Lima:mailto:ana@example.org\r\nATTENDEE;CN=Me:mailto:me@example.org\r\n"
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
  }
  void TearDown() override { QFile::remove(ICalendarStore::desktopCalendarPath()); }

  test::ScopedDefaults m_defaults;
};

TEST_F(CalendarFilesTest, AccessFollowsTheListedCalendars) {
  ICalendarStore store;
  EXPECT_EQ(store.authorizationStatus(), CalendarAuthorization::notDetermined);
  const QString missing = QDir::tempPath() + QStringLiteral("/no-such-calendar.ics");
  m_defaults->set(QLatin1String(kCalendarSourcesKey), QStringList{missing});
  EXPECT_EQ(store.authorizationStatus(), CalendarAuthorization::denied);
  m_defaults->set(QLatin1String(kCalendarSourcesKey), QStringList{missing, QStringLiteral("webcal://cal.example.org/x.ics")});
  EXPECT_EQ(store.authorizationStatus(), CalendarAuthorization::fullAccess);
  m_defaults->set(QLatin1String(kCalendarSourcesKey), QStringList{QStringLiteral("http://cal.example.org/x.ics")});
  EXPECT_EQ(store.authorizationStatus(), CalendarAuthorization::denied);  // never in the clear
}

TEST_F(CalendarFilesTest, ReadsTheDesktopCalendarAndListedFolders) {
  const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(7200);
  write(ICalendarStore::desktopCalendarPath(), meetingAt(start, "desk-1", "Planning"));
  const QString folder = test::makeTempFolder(QStringLiteral("calendars"));
  write(folder + QStringLiteral("/team/review.ics"), meetingAt(start.addSecs(600), "rev-1", "Review"));
  write(folder + QStringLiteral("/notes.txt"), "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  m_defaults->set(QLatin1String(kCalendarSourcesKey), QStringList{folder, folder + QStringLiteral("/team/review.ics")});
  m_defaults->set(QLatin1String(kCalendarOwnAddressesKey), QStringList{QStringLiteral("me@example.org")});

  ICalendarStore store;
  EXPECT_EQ(store.authorizationStatus(), CalendarAuthorization::fullAccess);
  QList<CalendarEvent> events = store.events(start.addSecs(-60), start.addSecs(3600));
  ASSERT_EQ(events.size(), 2);  // the file listed twice counts once
  QStringList titles;
  for (const CalendarEvent& e : events) titles.append(e.title.value_or(QString()));
  titles.sort();
  EXPECT_EQ(titles, (QStringList{"Planning", "Review"}));
  EXPECT_EQ(MeetingMonitor::attendeeNames(events.constFirst()), QStringList{QStringLiteral("Ana Lima")});

  // A changed file is read again.
  write(ICalendarStore::desktopCalendarPath(), meetingAt(start, "desk-1", "Planning, moved"));
  QFile touched(ICalendarStore::desktopCalendarPath());
  ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
  touched.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
  touched.close();
  events = store.events(start.addSecs(-60), start.addSecs(3600));
  titles.clear();
  for (const CalendarEvent& e : events) titles.append(e.title.value_or(QString()));
  EXPECT_TRUE(titles.contains(QStringLiteral("Planning, moved")));
}

}  // namespace
}  // namespace brevio
