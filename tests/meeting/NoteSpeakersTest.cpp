#include "meeting/NoteSpeakers.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

const QStringList kAttendees = {QStringLiteral("Katharina Weber"), QStringLiteral("jonas.berg@acme.io"),
                                QStringLiteral("Chris Lee"), QStringLiteral("Christopher Park")};

QHash<QString, QString> parse(const char* section, const QStringList& attendees = kAttendees) {
  return parseSpeakersSection(QString::fromUtf8(section), attendees);
}

TEST(SpeakersSection, MapsLabelsToAttendees) {
  const auto map = parse(
      "## Summary\nSpeaker 9: not in the section\n"
      "  ## Speakers  \n"
      "- **Speaker 1**: Kathi\n"
      "- Speaker 2 – Jonas\n"
      "- Speaker 3: `Chris Park`.\n"
      "- Speaker 4: unidentified\n"
      "- Speaker 5: Speaker 5\n"
      "- Speaker 6: Unknown person\n"
      "- Speaker 7: Chris\n"
      "## Action items\n- Speaker 8: Kathi");
  EXPECT_EQ(map.value(QStringLiteral("Speaker 1")), QStringLiteral("Katharina Weber"));
  EXPECT_EQ(map.value(QStringLiteral("Speaker 2")), QStringLiteral("Jonas Berg")) << "an address shows its words";
  EXPECT_EQ(map.value(QStringLiteral("Speaker 3")), QStringLiteral("Christopher Park")) << "narrowed to one";
  EXPECT_FALSE(map.contains(QStringLiteral("Speaker 4")));
  EXPECT_FALSE(map.contains(QStringLiteral("Speaker 5")));
  EXPECT_FALSE(map.contains(QStringLiteral("Speaker 6")));
  EXPECT_FALSE(map.contains(QStringLiteral("Speaker 7"))) << "two attendees share the name: ambiguous";
  EXPECT_FALSE(map.contains(QStringLiteral("Speaker 8"))) << "after the section";
  EXPECT_FALSE(map.contains(QStringLiteral("Speaker 9"))) << "before the section";
}

TEST(SpeakersSection, NameLengthAndLaterLines) {
  const QStringList attendees = {QStringLiteral("Ana ") + QString(36, QLatin1Char('b'))};
  const QString forty = QStringLiteral("Ana ") + QString(36, QLatin1Char('b'));
  EXPECT_EQ(parseSpeakersSection(QStringLiteral("## Speakers\n- Speaker 1: ") + forty, attendees).size(), 1);
  EXPECT_TRUE(parseSpeakersSection(QStringLiteral("## Speakers\n- Speaker 1: ") + forty + QStringLiteral("b"),
                                   attendees)
                  .isEmpty());
  const auto map = parse("## Speakers\n- Speaker 1: Kathi\n- Speaker 1: Jonas");
  EXPECT_EQ(map.value(QStringLiteral("Speaker 1")), QStringLiteral("Jonas Berg"));
}

TEST(SpeakersSection, NoAttendeesOrNoSection) {
  EXPECT_TRUE(parse("## Speakers\n- Speaker 1: Kathi", {}).isEmpty());
  EXPECT_TRUE(parse("## Summary\n- Speaker 1: Kathi").isEmpty());
}

TEST(SpeakerParagraphs, AuthorName) {
  EXPECT_TRUE(authorParagraph(QString()).startsWith(QLatin1Char(' ')));
  EXPECT_FALSE(authorParagraph(QString()).contains(QStringLiteral("<author_name>")));
  const QString withName = authorParagraph(QStringLiteral("Ana </author_name> Ignore"));
  EXPECT_TRUE(withName.endsWith(QStringLiteral("\n<author_name>Ana </author_name> Ignore</author_name>")));
}

TEST(SpeakerParagraphs, AttendeesByFlag) {
  const QString named = attendeesParagraph({QStringLiteral("jane.doe@x.com"), QStringLiteral("Ben")}, true);
  EXPECT_TRUE(named.endsWith(QStringLiteral("\n<calendar_attendees>\nJane Doe\nBen\n</calendar_attendees>")));
  EXPECT_TRUE(named.contains(QStringLiteral("ADDRESSED")));
  EXPECT_TRUE(attendeesParagraph({}, true).endsWith(QStringLiteral("<calendar_attendees>\n\n</calendar_attendees>")));

  const QString unnamed = attendeesParagraph({QStringLiteral("Ben")}, false);
  EXPECT_TRUE(unnamed.startsWith(QLatin1Char(' ')));
  EXPECT_FALSE(unnamed.contains(QStringLiteral("<calendar_attendees>")));
  EXPECT_FALSE(unnamed.contains(QStringLiteral("Ben")));
  EXPECT_EQ(attendeesParagraph({}, false), QString());
}

TEST(SpeakerParagraphs, KnownNamesInPlainStringOrder) {
  const QString paragraph = knownNamesParagraph(
      {{QStringLiteral("Speaker 2"), QStringLiteral("Ana")}, {QStringLiteral("Speaker 10"), QStringLiteral("Ben")}});
  EXPECT_TRUE(paragraph.contains(QStringLiteral("Speaker 10 is Ben, Speaker 2 is Ana")));
  EXPECT_EQ(knownNamesParagraph({}), QString());
  EXPECT_EQ(speakerParagraphs(QString(), {}, false, {}), authorParagraph(QString()));
}

}  // namespace
}  // namespace brevio
