#include "meeting/AttendeeNames.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(AttendeeNames, NicknameTableHasEveryShortForm) {
  EXPECT_EQ(firstNameNicknames().size(), 65);
  EXPECT_TRUE(firstNameNicknames().value(QStringLiteral("mike")).contains(QStringLiteral("michael")));
  EXPECT_FALSE(firstNameNicknames().contains(QStringLiteral("michael")));
}

TEST(AttendeeNames, DisplayNameOfEntries) {
  const struct {
    const char* entry;
    const char* expected;
  } cases[] = {
      {"jane.doe42@example.com", "Jane Doe"},
      {"JOHN.SMITH@corp.io", "John Smith"},
      {"  Ana   María\tLópez ", "Ana María López"},
      {"@example.com", "Example Com"},
      {"1234@example.com", "1234@example.com"},
      {"Team <lead>", "Team (lead)"},
      {"line\nbreak", "line break"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(attendeeDisplayName(QString::fromUtf8(c.entry)), QString::fromUtf8(c.expected)) << c.entry;

  // Cut to 60 characters before the address test: an "@" beyond is a plain name.
  const QString longEntry = QString(60, QLatin1Char('a')) + QStringLiteral("@example.com");
  EXPECT_EQ(attendeeDisplayName(longEntry), QString(60, QLatin1Char('a')));
}

TEST(AttendeeNames, Tokens) {
  EXPECT_EQ(nameTokens(QStringLiteral("Anne-Marie O'Neil")),
            (QStringList{QStringLiteral("anne"), QStringLiteral("marie"), QStringLiteral("o"), QStringLiteral("neil")}));
  EXPECT_EQ(nameTokens(QStringLiteral("jane.doe@example.com")),
            (QStringList{QStringLiteral("jane"), QStringLiteral("doe")}));
}

TEST(AttendeeNames, TokenMatching) {
  EXPECT_TRUE(namesShareToken(QStringLiteral("Chris Lee"), QStringLiteral("Christopher Park")));
  EXPECT_TRUE(namesShareToken(QStringLiteral("Christopher Park"), QStringLiteral("Chris")));
  EXPECT_FALSE(namesShareToken(QStringLiteral("Mike"), QStringLiteral("Mick")));
  EXPECT_TRUE(namesShareToken(QStringLiteral("Matt"), QStringLiteral("Matthew Jones")));
  EXPECT_TRUE(namesShareToken(QStringLiteral("Matt"), QStringLiteral("Matthias Berg")));
  EXPECT_FALSE(namesShareToken(QStringLiteral("Thomas"), QStringLiteral("Michael")));
  EXPECT_FALSE(namesShareToken(QStringLiteral("..."), QStringLiteral("Ana")));

  EXPECT_TRUE(allNameTokensMatch(QStringLiteral("Katharina Weber"), QStringLiteral("Kathi")));
  EXPECT_FALSE(allNameTokensMatch(QStringLiteral("Katharina Weber"), QStringLiteral("Kathi Braun")));
  EXPECT_TRUE(allNameTokensMatch(QStringLiteral("Katharina Weber"), QStringLiteral("?!")));
}

TEST(AttendeeNames, Relabel) {
  const QList<AttributedLine> lines = {{QStringLiteral("You"), QStringLiteral("hi"), 0, 1},
                                       {QStringLiteral("Speaker 1"), QStringLiteral("hello"), 1, 2},
                                       {QStringLiteral("Speaker 2"), QStringLiteral("hey"), 2, 3}};
  EXPECT_EQ(relabelSpeakers({}, lines), lines);
  const auto relabelled = relabelSpeakers({{QStringLiteral("Speaker 1"), QStringLiteral("Ana")}}, lines);
  ASSERT_EQ(relabelled.size(), 3);
  EXPECT_EQ(relabelled.at(1).speaker, QStringLiteral("Ana"));
  EXPECT_EQ(relabelled.at(1).text, QStringLiteral("hello"));
  EXPECT_EQ(relabelled.at(1).start, 1);
  EXPECT_EQ(relabelled.at(2).speaker, QStringLiteral("Speaker 2"));
  EXPECT_EQ(relabelled.at(0).speaker, QStringLiteral("You"));
}

}  // namespace
}  // namespace brevio
