#include "app/SelfName.h"
#include "meeting/MeetingMonitor.h"
#include "platform/core/UserDefaults.h"
#include "settings/UserName.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

struct NameCase {
  std::optional<QString> typed, calendar, account;
  std::optional<QString> expected;
  const char* why;
};

TEST(SelfName, PicksTheFirstQualifyingSource) {
  const QString sixtyOne = QString(59, QLatin1Char('a')) + QStringLiteral(" bc");
  const NameCase cases[] = {
      {QStringLiteral("  Ada   Lovelace \n"), QStringLiteral("Cal Name"), QStringLiteral("Acc Name"),
       QStringLiteral("Ada Lovelace"), "typed wins, condensed"},
      {QStringLiteral("Ada\t<Boss>"), {}, {}, QStringLiteral("Ada (Boss)"), "angle brackets become parentheses"},
      {QStringLiteral("Single"), {}, {}, QStringLiteral("Single"), "a typed single word is taken as is"},
      {QStringLiteral(" \n\t "), QStringLiteral("Grace Hopper"), {}, QStringLiteral("Grace Hopper"),
       "blank typed falls through"},
      {{}, QStringLiteral("grace@navy.mil"), QStringLiteral("Grace Hopper"), QStringLiteral("Grace Hopper"),
       "calendar with @ is skipped"},
      {{}, sixtyOne, {}, QString(59, QLatin1Char('a')), "calendar cut to 60 and trimmed at the cut"},
      {{}, {}, QStringLiteral("grace"), std::nullopt, "one-word account rejected"},
      {{}, {}, QStringLiteral("Grace's MacBook Pro"), std::nullopt, "device name rejected"},
      {{}, {}, QStringLiteral("Office IMAC"), std::nullopt, "device words in any case"},
      {{}, {}, QStringLiteral("Studio Mac Mini"), std::nullopt, "mac mini"},
      {{}, {}, QStringLiteral("a@b c"), std::nullopt, "account with @"},
      {{}, {}, QStringLiteral("Grace Hopper"), QStringLiteral("Grace Hopper"), "two plain words accepted"},
      {{}, {}, {}, std::nullopt, "nothing at all"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(pickSelfName(c.typed, c.calendar, c.account), c.expected) << c.why;
}

TEST(SelfName, DetectedNameIgnoresTheTypedName) {
  UserDefaults& defaults = UserDefaults::standard();
  defaults.set(QLatin1String(kUserNameKey), QStringLiteral("Typed Person"));
  defaults.set(QLatin1String(kCalendarSelfNameKey), QStringLiteral("Calendar Person"));
  EXPECT_EQ(selfDisplayName(), QStringLiteral("Typed Person"));
  EXPECT_EQ(detectedSelfName(), QStringLiteral("Calendar Person"));
  defaults.remove(QLatin1String(kUserNameKey));
  defaults.remove(QLatin1String(kCalendarSelfNameKey));
}

}  // namespace
}  // namespace brevio
