#include "ui/TimeCode.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brevio {
namespace {

struct FormatCase {
  double seconds;
  const char* text;
};

TEST(TimeCode, FormatsMinutesAndSecondsThenHours) {
  const FormatCase cases[] = {
      {0, "0:00"},          {5, "0:05"},          {59.4, "0:59"},         {59.49, "0:59"},
      {59.5, "1:00"},       {2.5, "0:03"},        {65.4, "1:05"},         {599.5, "10:00"},
      {3599.4, "59:59"},    {3599.49, "59:59"},   {3599.5, "1:00:00"},    {3600, "1:00:00"},
      {3725, "1:02:05"},    {36000, "10:00:00"},  {90000, "25:00:00"},    {360000, "100:00:00"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(formatTimeCode(c.seconds).toStdString(), c.text) << c.seconds;
}

TEST(TimeCode, FormattingIgnoresTheLocale) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
  const QString arabic = formatTimeCode(3725.2);
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QString german = formatTimeCode(3725.2);
  QLocale::setDefault(before);
  EXPECT_EQ(arabic.toStdString(), "1:02:05");
  EXPECT_EQ(german.toStdString(), "1:02:05");
}

TEST(TimeCode, FormattingNegativeAndUnusableTimesNeverCrashes) {
  EXPECT_EQ(formatTimeCode(-5).toStdString(), "0:-5");
  EXPECT_EQ(formatTimeCode(-65).toStdString(), "-1:-5");
  // Times no caller gives still produce some text.
  EXPECT_FALSE(formatTimeCode(std::numeric_limits<double>::quiet_NaN()).isEmpty());
  EXPECT_FALSE(formatTimeCode(std::numeric_limits<double>::infinity()).isEmpty());
  EXPECT_FALSE(formatTimeCode(-std::numeric_limits<double>::infinity()).isEmpty());
  EXPECT_FALSE(formatTimeCode(1e300).isEmpty());
}

struct ParseCase {
  const char* text;
  std::optional<double> seconds;
};

TEST(TimeCode, ParsesTwoOrThreeSignedDecimalPieces) {
  const ParseCase cases[] = {
      {"0:00", 0},      {"1:05", 65},     {"1:02:05", 3725}, {"10:00:00", 36000}, {"1::30", 90},
      {":1:30", 90},    {"1:30:", 90},    {"+0:05", 5},      {"1:75", 135},       {"90:00", 5400},
      {"1:2", 62},      {"01:02:05", 3725}, {"+1:+30", 90},  {"-1:30", -30},      {"1:-30", 30},
  };
  for (const ParseCase& c : cases) {
    const std::optional<double> parsed = parseTimeCode(QString::fromUtf8(c.text));
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, *c.seconds) << c.text;
  }
}

TEST(TimeCode, RejectsWhatIsNotATimeCode) {
  const char* rejected[] = {
      "1:30.5", " 1:30", "1:30 ", "1 :30", "1: 30", "1:3a", "90", "1:2:3:4", "", ":", ":::", "+:30", "1:-",
      "\xef\xbc\x91:30",        // full-width digit one
      "\xd9\xa1:\xd9\xa3\xd9\xa0",  // Arabic-Indic digits
      "99999999999999999999:00",    // a piece beyond the 64-bit range
      "1:9223372036854775807",      // pieces that fit but whose sum does not
      "153722867280912931:00",      // an eighteen-digit minutes field
  };
  for (const char* text : rejected) EXPECT_FALSE(parseTimeCode(QString::fromUtf8(text)).has_value()) << text;
}

TEST(TimeCode, ParsingAFormattedTimeGivesItRounded) {
  for (double t : {0.0, 0.4, 0.5, 59.5, 61.2, 3599.49, 3599.5, 3725.0, 86399.7, 360000.0, 1234567.5}) {
    const std::optional<double> back = parseTimeCode(formatTimeCode(t));
    ASSERT_TRUE(back.has_value()) << t;
    EXPECT_EQ(*back, std::round(t)) << t;
  }
}

}  // namespace
}  // namespace brevio
