// The calendar through the real application: a meeting in the desktop's
// local calendar that starts in a minute shows as a reminder in the panel.

#include "e2e/Desktop.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

QByteArray stamp(const QDateTime& at) { return at.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1(); }

TEST(E2ECalendar, AMeetingAboutToStartShowsItsReminder) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();

  const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(60);
  const QString calendar = world.dataHome() + QStringLiteral("/evolution/calendar/system/calendar.ics");
  QDir().mkpath(QFileInfo(calendar).path());
  QFile file(calendar);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tests//E2E//EN\r\nBEGIN:VEVENT\r\nUID:review-1\r\n"
             "SUMMARY:Design review\r\nDTSTART:" + stamp(start) + "\r\nDTEND:" + stamp(start.addSecs(1800)) +
             "\r\nATTENDEE;CN=Ana Lima:mailto:ana@example.org\r\n"
             "DESCRIPTION:Join at https://meet.google.com/abc-defg-hij\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  file.close();

  ASSERT_TRUE(world.startApp());
  std::optional<QRect> found;
  const bool shown = waitUntil([&] { return (found = world.desktop().findText(QStringLiteral("Design"))).has_value(); },
                               60000);
  world.screenshot(QStringLiteral("calendar-reminder"));
  ASSERT_TRUE(shown) << world.desktop().readText().toStdString() << "\n" << world.appLog().toStdString();
  const QString reading = world.desktop().readText();
  EXPECT_TRUE(reading.contains(QStringLiteral("Join"))) << reading.toStdString();  // the meeting has a link
}

}  // namespace
}  // namespace brevio::e2e
