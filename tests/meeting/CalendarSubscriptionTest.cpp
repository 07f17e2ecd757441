#include "meeting/CalendarSubscription.h"
#include "meeting/ICalendarStore.h"

#include "ScopedDefaults.h"
#include "brain/ScriptedHttpServer.h"
#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::ScriptedResponse;
using Outcome = CalendarSubscription::Outcome;

const QByteArray kCalendar =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:sub-1\r\nSUMMARY:Board call\r\n"
    "DTSTART:20260302T100000Z\r\nDTEND:20260302T110000Z\r\nATTENDEE;CN=Ana:mailto:ana@example.org\r\n"
    "END:VEVENT\r\nEND:VCALENDAR\r\n";

QByteArray cached(const QUrl& url) {
  QFile file(CalendarSubscription::cachePath(url));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

TEST(CalendarSubscriptionAddress, OnlySafeAddressesAreFetched) {
  struct Case {
    const char* source;
    std::optional<QString> expected;
  };
  const std::vector<Case> cases = {
      {"https://cal.example.org/u/1/basic.ics", QStringLiteral("https://cal.example.org/u/1/basic.ics")},
      {"webcal://cal.example.org/feed?token=abc", QStringLiteral("https://cal.example.org/feed?token=abc")},
      {"WEBCAL://cal.example.org/x.ics", QStringLiteral("https://cal.example.org/x.ics")},
      {"http://cal.example.org/x.ics", std::nullopt},  // a private address must not travel in the clear
      {"http://127.0.0.1:8080/x.ics", QStringLiteral("http://127.0.0.1:8080/x.ics")},
      {"https:///no-host.ics", std::nullopt},
      {"/home/me/calendar.ics", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto url = CalendarSubscription::fetchURL(QString::fromUtf8(c.source));
    EXPECT_EQ(url ? std::optional(url->toString()) : std::nullopt, c.expected) << c.source;
  }
}

class CalendarSubscriptionTest : public testing::Test {
 protected:
  Outcome refresh() { return QCoro::waitFor(CalendarSubscription::refresh(m_url)); }

  test::ScopedDefaults m_defaults;
  test::ScriptedHttpServer m_server;
  QUrl m_url = m_server.url(QStringLiteral("/cal/basic.ics"));
};

// What "Connect Calendar" lists: an .ics file or a folder by its full path,
// or a subscribed https:// or webcal:// address; anything else is refused
// with its reason, and a removed source is no longer read.
TEST(CalendarSources, TheUserListsFilesFoldersAndAddresses) {
  UserDefaults::standard().remove(QLatin1String(kCalendarSourcesKey));
  const QString folder = test::makeTempFolder(QStringLiteral("calendars"));
  const QString file = QDir(folder).filePath(QStringLiteral("team.ics"));
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  out.close();
  const QString notes = QDir(folder).filePath(QStringLiteral("notes.txt"));
  QFile other(notes);
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.close();

  EXPECT_EQ(ICalendarStore::addSource(file), std::nullopt);
  EXPECT_EQ(ICalendarStore::addSource(QStringLiteral("  ") + folder + QStringLiteral("  ")), std::nullopt);
  EXPECT_EQ(ICalendarStore::addSource(QStringLiteral("webcal://calendar.example.org/team.ics")), std::nullopt);
  EXPECT_EQ(ICalendarStore::addSource(file), std::nullopt);  // listed once
  for (const QString& refused : {notes, QDir(folder).filePath(QStringLiteral("missing.ics")),
                                 QStringLiteral("http://calendar.example.org/team.ics"), QString()})
    EXPECT_TRUE(ICalendarStore::addSource(refused).has_value()) << refused.toStdString();
  EXPECT_EQ(ICalendarStore::listedSources(),
            (QStringList{file, folder, QStringLiteral("webcal://calendar.example.org/team.ics")}));
  ICalendarStore::removeSource(folder);
  EXPECT_EQ(ICalendarStore::listedSources(), (QStringList{file, QStringLiteral("webcal://calendar.example.org/team.ics")}));
  UserDefaults::standard().remove(QLatin1String(kCalendarSourcesKey));
}

TEST_F(CalendarSubscriptionTest, KeepsTheLastGoodCopy) {
  m_server.enqueue(ScriptedResponse::fixed(200, kCalendar, "text/calendar", {{"ETag", "\"v1\""}}));
  EXPECT_EQ(refresh(), Outcome::updated);
  EXPECT_EQ(cached(m_url), kCalendar);
  EXPECT_EQ(QFile::permissions(CalendarSubscription::cachePath(m_url)) & 0x0077, 0);  // owner only

  m_server.enqueue(ScriptedResponse::fixed(304, {}, "text/calendar"));
  EXPECT_EQ(refresh(), Outcome::unchanged);
  EXPECT_EQ(m_server.requests().at(1).header("If-None-Match"), QByteArray("\"v1\""));

  m_server.enqueue(ScriptedResponse::fixed(404, "gone", "text/plain"));
  EXPECT_EQ(refresh(), Outcome::failed);
  m_server.enqueue(ScriptedResponse::fixed(200, "<!doctype html><html><body>Sign in</body></html>", "text/html"));
  EXPECT_EQ(refresh(), Outcome::failed);
  EXPECT_EQ(cached(m_url), kCalendar);

  // The store reads the cached copy of a listed subscription.
  m_defaults->set(QLatin1String(kCalendarSourcesKey), QStringList{m_url.toString()});
  ICalendarStore store;
  EXPECT_EQ(store.authorizationStatus(), CalendarAuthorization::fullAccess);
  const QDateTime at(QDate(2026, 3, 2), QTime(10, 30), Qt::UTC);
  const QList<CalendarEvent> events = store.events(at, at.addSecs(60));
  ASSERT_EQ(events.size(), 1);
  EXPECT_EQ(events.constFirst().title, QStringLiteral("Board call"));
}

TEST_F(CalendarSubscriptionTest, ASlowServerTimesOut) {
  VirtualClock clock;
  Clock::overrideShared(&clock);
  m_server.enqueue(ScriptedResponse().hold());
  QCoro::Task<Outcome> refreshing = CalendarSubscription::refresh(m_url);
  ASSERT_TRUE(m_server.waitForRequests(1));
  clock.advance(Milliseconds(16000));
  const Outcome outcome = QCoro::waitFor(std::move(refreshing));
  Clock::overrideShared(nullptr);
  EXPECT_EQ(outcome, Outcome::failed);
  EXPECT_TRUE(cached(m_url).isEmpty());
}

}  // namespace
}  // namespace brevio
