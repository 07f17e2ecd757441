#include "speech/speakers/SpeakerNames.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(SpeakerNames, ReadFromTheFrontMatterList) {
  const QString note = QStringLiteral(
      "---\ntitle: \"x\"\nspeakers: [\"Speaker 2: Dana Scully\", \"Speaker 3:\", \": Nobody\", \"Speaker 1 : Ana\"]\n---\n"
      "# x\nspeakers: [\"Speaker 9: body text\"]\n");
  const QHash<QString, QString> expected{{QStringLiteral("Speaker 2"), QStringLiteral("Dana Scully")},
                                         {QStringLiteral("Speaker 1"), QStringLiteral("Ana")}};
  EXPECT_EQ(speakerNamesInFrontMatter(note), expected);
  EXPECT_TRUE(speakerNamesInFrontMatter(QStringLiteral("speakers: [\"Speaker 1: Ana\"]\n")).isEmpty())
      << "no front matter";
}

TEST(SpeakerNames, WrittenIntoTheSpeakersSection) {
  const QHash<QString, QString> names{{QStringLiteral("Speaker 3"), QStringLiteral("Cy")},
                                      {QStringLiteral("Speaker 1"), QStringLiteral("Ana Lopez")}};
  const struct {
    const char* sections;
    const char* expected;
  } cases[] = {
      // the user's name wins over the model's, missing labels follow in order
      {"## Summary\nOk.\n\n## Speakers\n- **Speaker 1**: Anna\n* Speaker 2: Bo\n\n## Next steps\n- ship",
       "## Summary\nOk.\n\n## Speakers\n- Speaker 1: Ana Lopez\n- Speaker 2: Bo\n- Speaker 3: Cy\n\n## Next steps\n- ship"},
      // last section
      {"## Speakers\n- Speaker 3: Someone", "## Speakers\n- Speaker 3: Cy\n- Speaker 1: Ana Lopez"},
      // no section yet
      {"## Summary\nOk.\n", "## Summary\nOk.\n\n## Speakers\n- Speaker 1: Ana Lopez\n- Speaker 3: Cy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(applyKnownSpeakerNames(QString::fromUtf8(c.sections), names), QString::fromUtf8(c.expected))
        << c.sections;
  }
  const QString untouched = QStringLiteral("## Speakers\n-  odd line\n");
  EXPECT_EQ(applyKnownSpeakerNames(untouched, {}), untouched);
}

}  // namespace
}  // namespace brevio
