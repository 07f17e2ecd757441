#include "library/sidebar/LibraryTexts.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

// Wednesday 17 June 2026, 12:00 local time; the week starts on Monday.
const QLocale kLocale(QLocale::English, QLocale::UnitedKingdom);
const QDateTime kNow(QDate(2026, 6, 17), QTime(12, 0));

QDateTime at(int year, int month, int day, int hour = 9) { return QDateTime(QDate(year, month, day), QTime(hour, 0)); }

TEST(LibraryGroupTitle, NamesTheDayWeekMonthOrMonthAndYear) {
  struct Case {
    std::optional<QDateTime> date;
    const char* title;
  };
  const QList<Case> cases = {
      {std::nullopt, "Undated"},
      {kNow.addSecs(3600), "Today"},
      {at(2026, 6, 16), "Yesterday"},
      {at(2026, 6, 15), "This week"},  // Monday of this week
      {at(2026, 6, 19), "This week"},  // later this week
      {at(2026, 6, 14), "This month"},  // Sunday of last week
      {at(2026, 5, 30), "May 2026"},
      {at(2025, 6, 10), "June 2025"},
  };
  for (const Case& c : cases) EXPECT_EQ(libraryGroupTitle(c.date, kNow, kLocale), QString::fromUtf8(c.title));
}

TEST(LibraryGroupTitle, AWeekStartedLastMonthStillReadsThisWeek) {
  const QDateTime now(QDate(2026, 7, 2), QTime(12, 0));  // Thursday; the week began Monday 29 June
  EXPECT_EQ(libraryGroupTitle(at(2026, 6, 29), now, kLocale), QStringLiteral("This week"));
  EXPECT_EQ(libraryGroupTitle(at(2026, 6, 28), now, kLocale), QStringLiteral("June 2026"));
}

TEST(LibraryGroupTitle, OnTheWeeksFirstDayTheDayBeforeIsYesterdayAndEarlierDaysFallToTheMonth) {
  struct Case {
    QDateTime now;
    QDateTime date;
    const char* title;
  };
  const QList<Case> cases = {
      // Monday 15 June: Sunday is yesterday, Saturday lies in this month.
      {at(2026, 6, 15, 12), at(2026, 6, 14), "Yesterday"},
      {at(2026, 6, 15, 12), at(2026, 6, 13), "This month"},
      // Monday 1 June: Saturday 30 May lies in last month.
      {at(2026, 6, 1, 12), at(2026, 5, 30), "May 2026"},
      // The same month a year before is that month with its year.
      {kNow, at(2025, 6, 17), "June 2025"},
      {kNow, at(2024, 6, 17), "June 2024"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(libraryGroupTitle(c.date, c.now, kLocale), QString::fromUtf8(c.title)) << c.date.toString().toStdString();
}

TEST(UpcomingTimeLabel, AMeetingRunningSinceYesterdayShowsItsEndAndOneFarAheadOnlyItsWeekday) {
  MeetingInfo overnight{QStringLiteral("Launch"), at(2026, 6, 16, 22), kNow.addSecs(1800), {}, {}, {}};
  EXPECT_EQ(upcomingTimeLabel(overnight, kNow, kLocale), QStringLiteral("now \u00B7 until 12:30"));
  MeetingInfo farAhead{QStringLiteral("Quarterly"), at(2026, 6, 27, 14), at(2026, 6, 27, 15), {}, {}, {}};
  EXPECT_EQ(upcomingTimeLabel(farAhead, kNow, kLocale), QStringLiteral("Saturday 14:00"));
  MeetingInfo ended{QStringLiteral("Earlier"), at(2026, 6, 16, 9), at(2026, 6, 16, 10), {}, {}, {}};
  EXPECT_EQ(upcomingTimeLabel(ended, kNow, kLocale), QStringLiteral("Tuesday 09:00"));
}

TEST(LibrarySpeechModelWait, EachDownloadStateGivesItsSentenceProblemAndProgress) {
  using Kind = WhisperLargeDownload::Kind;
  const QString waiting = QStringLiteral("Waits for the speech model for this language.");
  struct Case {
    WhisperLargeDownload::Status download;
    SpeechModelWaitStatus expected;
  };
  const QList<Case> cases = {
      {WhisperLargeDownload::Status::of(Kind::downloading, 0.42), {waiting, false, 0.42}},
      {WhisperLargeDownload::Status::of(Kind::idle), {waiting, false, std::nullopt}},
      {WhisperLargeDownload::Status::of(Kind::ready), {waiting, false, std::nullopt}},
      {WhisperLargeDownload::Status::of(Kind::waitingForWiFi),
       {QStringLiteral("Waits for the speech model, which downloads on Wi-Fi."), false, std::nullopt}},
      {WhisperLargeDownload::Status::of(Kind::waitingForCall),
       {QStringLiteral("Waits for the speech model, which downloads after your call."), false, std::nullopt}},
      {WhisperLargeDownload::Status::of(Kind::notEnoughSpace),
       {QStringLiteral("The speech model for this language needs 1.6\u00A0GB of free space."), true, std::nullopt}},
      {WhisperLargeDownload::Status::of(Kind::failed),
       {QStringLiteral("The speech model for this language could not be downloaded."), true, std::nullopt}},
  };
  for (const Case& c : cases) {
    const SpeechModelWaitStatus status = speechModelWaitStatus(c.download);
    EXPECT_EQ(status, c.expected) << c.download.text().toStdString() << ": " << status.text.toStdString();
  }
}

TEST(UpcomingTimeLabel, RunningMeetingsShowTheirEndOtherwiseDayAndStart) {
  MeetingInfo running{QStringLiteral("Standup"), kNow.addSecs(-60), kNow.addSecs(1200), {}, {}, {}};
  EXPECT_EQ(upcomingTimeLabel(running, kNow, kLocale), QStringLiteral("now \u00B7 until 12:20"));
  EXPECT_EQ(upcomingTimeLabel(running, running.end, kLocale), QStringLiteral("Today 11:59"));
  MeetingInfo tomorrow{QStringLiteral("Review"), at(2026, 6, 18, 15), at(2026, 6, 18, 16), {}, {}, {}};
  EXPECT_EQ(upcomingTimeLabel(tomorrow, kNow, kLocale), QStringLiteral("Tomorrow 15:00"));
  MeetingInfo later{QStringLiteral("Offsite"), at(2026, 6, 27, 10), at(2026, 6, 27, 11), {}, {}, {}};
  EXPECT_EQ(upcomingTimeLabel(later, kNow, kLocale), QStringLiteral("Saturday 10:00"));
}

TEST(MeetingCountText, SingularOnlyForOne) {
  EXPECT_EQ(meetingCountText(1), QStringLiteral("1 meeting"));
  EXPECT_EQ(meetingCountText(0), QStringLiteral("0 meetings"));
  EXPECT_EQ(meetingCountText(3), QStringLiteral("3 meetings"));
}

}  // namespace
}  // namespace brevio
