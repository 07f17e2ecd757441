#include "speech/speakers/SpeakerNameLists.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(SpeakerNameLists, FrontMatterNamesSplitAtTheFirstColon) {
  const QString text = QStringLiteral("---\nspeakers: [\"Speaker 1: Ana\", \"Speaker 2: Ben: Jr\"]\n---\nbody\n");
  const SpeakerNameMap expected = {{"Speaker 1", "Ana"}, {"Speaker 2", "Ben: Jr"}};
  EXPECT_EQ(frontmatterSpeakerNames(text), expected);
  for (const char* none : {"---\nspeakers: []\n---\n", "title: x\nspeakers: [\"Speaker 1: Ana\"]\n",
                           "---\ntitle: x\n---\nspeakers: [\"Speaker 1: Ana\"]\n"})
    EXPECT_TRUE(frontmatterSpeakerNames(QString::fromUtf8(none)).empty()) << none;
}

// A backslash or a control character in a name is escaped as every front
// matter value is, and reads back as typed.
TEST(SpeakerNameLists, FrontMatterNamesAreEscapedAndReadBack) {
  const QString text = QStringLiteral("---\ntitle: Sync\n---\n# Sync\n");
  const SpeakerNameMap names = {{"Speaker 1", QStringLiteral("Ana\\Bob")}, {"Speaker 2", QStringLiteral("Bea") + QChar(0x07)}};
  const QString written = settingFrontmatterSpeakerNames(names, text);
  EXPECT_TRUE(written.contains(QStringLiteral("speakers: [\"Speaker 1: Ana\\\\Bob\", \"Speaker 2: Bea\\")))
      << written.toStdString();
  EXPECT_FALSE(written.contains(QChar(0x07)));
  EXPECT_EQ(frontmatterSpeakerNames(written), names);
}

TEST(SpeakerNameLists, SectionEntriesReadBulletsBeforeTheTranscriptOnly) {
  const QString text = QStringLiteral(
      "# T\n\n## Speakers\n* **Speaker 1**: `Ana`.\nSpeaker 2: Ben\n- Speaker 3:\n\n## Transcript\n"
      "[0:01] Speaker 1: hi\n\n## Speakers\n- Speaker 4: Late\n");
  EXPECT_EQ(speakersSectionEntries(text), (QList<SpeakerEntry>{{"Speaker 1", "Ana"}}));
}

TEST(SpeakerNameLists, WritingTheSectionReplacesOrAddsIt) {
  struct Case {
    const char* what;
    const char* before;
    const char* after;
  };
  const QList<Case> cases = {
      {"added before the transcript", "# T\n\nNotes\n\n\n## Transcript\n[0:01] You: hi",
       "# T\n\nNotes\n\n## Speakers\n- Speaker 1: Ana\n\n## Transcript\n[0:01] You: hi"},
      {"replaces free text too", "# T\n## Speakers\nold words\n- Speaker 9: Old\n## Next\nx",
       "# T\n## Speakers\n- Speaker 1: Ana\n\n## Next\nx"},
      {"no transcript", "# T\nNotes", "# T\nNotes\n\n## Speakers\n- Speaker 1: Ana"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(settingSpeakersSection({{"Speaker 1", "Ana"}}, QString::fromUtf8(c.before)), QString::fromUtf8(c.after))
        << c.what;
  EXPECT_EQ(settingSpeakersSection({}, QStringLiteral("x")), QStringLiteral("x"));
}

TEST(SpeakerNameLists, MergingAddsLabelsInStringOrder) {
  const QString merged = mergingSpeakerNames({{"Speaker 2", "Ben"}, {"Speaker 10", "Cy"}}, QStringLiteral("# T"));
  EXPECT_EQ(merged, QStringLiteral("# T\n\n## Speakers\n- Speaker 10: Cy\n- Speaker 2: Ben"));
}

TEST(SpeakerNameLists, FrontMatterNamesSkipEmptyLabelsAndNames) {
  const QString note = QStringLiteral(
      "---\ntitle: \"x\"\nspeakers: [\"Speaker 2: Dana Scully\", \"Speaker 3:\", \": Nobody\", \"Speaker 1 : Ana\"]\n---\n"
      "# x\nspeakers: [\"Speaker 9: body text\"]\n");
  const SpeakerNameMap expected = {{"Speaker 1", "Ana"}, {"Speaker 2", "Dana Scully"}};
  EXPECT_EQ(frontmatterSpeakerNames(note), expected);
}

TEST(SpeakerNameLists, MergingWritesTheUsersNamesIntoTheModelsSection) {
  const SpeakerNameMap names = {{"Speaker 3", "Cy"}, {"Speaker 1", "Ana Lopez"}};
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
  for (const auto& c : cases)
    EXPECT_EQ(mergingSpeakerNames(names, QString::fromUtf8(c.sections)), QString::fromUtf8(c.expected)) << c.sections;
  const QString untouched = QStringLiteral("## Speakers\n-  odd line\n");
  EXPECT_EQ(mergingSpeakerNames({}, untouched), untouched);
}

TEST(SpeakerNameLists, TypedNamesAreCleanedAndChecked) {
  EXPECT_EQ(cleanSpeakerName(QStringLiteral("  Ana:\tSmith [PM] ")), QStringLiteral("Ana Smith PM"));
  EXPECT_EQ(cleanSpeakerName(QString(39, u'a') + QStringLiteral(" bcdef")), QString(39, u'a'));
  struct Case {
    const char* from;
    const char* to;
    bool acceptable;
  };
  for (const Case& c : {Case{"Speaker 1", "Ana", true}, Case{"Speaker 1", "Speaker 1", false},
                        Case{"Speaker 1", "You", false}, Case{"You", "Ana", false}, Case{"Speaker 1", " : ", false},
                        Case{"  ", "Ana", false}})
    EXPECT_EQ(isAcceptableRename(QString::fromUtf8(c.from), QString::fromUtf8(c.to)), c.acceptable) << c.from << c.to;
  EXPECT_TRUE(canRenameSpeaker(QStringLiteral("Speaker 1"), true));
  EXPECT_FALSE(canRenameSpeaker(QStringLiteral("Speaker 1"), false));
  EXPECT_FALSE(canRenameSpeaker(QStringLiteral("You"), true));
  EXPECT_FALSE(canRenameSpeaker(QStringLiteral(" "), true));
}

TEST(SpeakerNameLists, RenameUpdatesTranscriptSectionAndFrontMatter) {
  const QString note = QStringLiteral(
      "---\ntitle: Sync\n---\n# Sync\n\n## Transcript\n[0:01] Speaker 2: Hello\n[0:04] You: hi\n[intro] Speaker 2: kept\n");
  const QString once = renamingSpeaker(note, QStringLiteral("Speaker 2"), QStringLiteral("Ana"));
  EXPECT_EQ(once, QStringLiteral("---\ntitle: Sync\nspeakers: [\"Speaker 2: Ana\"]\n---\n# Sync\n\n## Speakers\n"
                                 "- Speaker 2: Ana\n\n## Transcript\n[0:01] Ana: Hello\n[0:04] You: hi\n"
                                 "[intro] Speaker 2: kept\n"));
  const QString twice = renamingSpeaker(once, QStringLiteral("Ana"), QStringLiteral("Bea"));
  EXPECT_EQ(twice, QString(once).replace(QStringLiteral("Ana"), QStringLiteral("Bea")));
}

// A speaker named only in the section keeps its label in the front matter.
TEST(SpeakerNameLists, RenameOfASectionOnlyNameFindsItsLabel) {
  const QString note = QStringLiteral(
      "---\ntitle: Sync\n---\n# Sync\n\n## Speakers\n- Speaker 1: Ana\n\n## Transcript\n[0:01] Ana: Hello\n");
  const QString renamed = renamingSpeaker(note, QStringLiteral("Ana"), QStringLiteral("Bea"));
  EXPECT_EQ(renamed, QStringLiteral("---\ntitle: Sync\nspeakers: [\"Speaker 1: Bea\"]\n---\n# Sync\n\n## Speakers\n"
                                    "- Speaker 1: Bea\n\n## Transcript\n[0:01] Bea: Hello\n"));
  EXPECT_EQ(speakerLabels(QStringLiteral("Cy"), note), QStringList{QStringLiteral("Cy")});
}

TEST(SpeakerNameLists, OtherSpeakersLeaveOutYouAndTheCurrentName) {
  const QList<AttributedLine> lines = {{"You", "a", 0, 1}, {"Speaker 1", "b", 1, 2}, {"Ana", "c", 2, 3},
                                       {"Speaker 1", "d", 3, 4}};
  EXPECT_EQ(uniqueSpeakers(lines), (QStringList{"You", "Speaker 1", "Ana"}));
  EXPECT_EQ(otherSpeakers(lines, QStringLiteral("Ana")), QStringList{QStringLiteral("Speaker 1")});
}

}  // namespace
}  // namespace brevio
