#include "meeting/NotePrompt.h"
#include "meeting/NoteStyleDefaults.h"

#include "ScopedDefaults.h"
#include "platform/core/FeatureSwitch.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace brevio {
namespace {

class NoteStyleTest : public testing::Test {
 protected:
  void TearDown() override { clearFeatureSwitchEntries(); }
  test::ScopedDefaults m_defaults;
};

TEST_F(NoteStyleTest, RawValuesAndNames) {
  EXPECT_EQ(allNoteStyles().size(), 4);
  for (const NoteStyle style : allNoteStyles()) EXPECT_EQ(noteStyleFromRawValue(noteStyleRawValue(style)), style);
  EXPECT_EQ(noteStyleFromRawValue(QStringLiteral("Interview")), std::nullopt);
  EXPECT_EQ(noteStyleDisplayName(NoteStyle::Client), QStringLiteral("Client call"));
}

TEST_F(NoteStyleTest, StoredDefault) {
  EXPECT_EQ(storedDefaultNoteStyle(), NoteStyle::Minutes);
  for (const auto& [stored, expected] : std::initializer_list<std::pair<const char*, NoteStyle>>{
           {"interview", NoteStyle::Interview}, {"Interview", NoteStyle::Minutes}, {"breif", NoteStyle::Minutes}}) {
    m_defaults->set(QLatin1String(kNoteStyleDefaultKey), QString::fromUtf8(stored));
    EXPECT_EQ(storedDefaultNoteStyle(), expected) << stored;
  }
  setStoredDefaultNoteStyle(NoteStyle::Brief);
  EXPECT_EQ(m_defaults->string(QLatin1String(kNoteStyleDefaultKey)), QStringLiteral("brief"));
  setFeatureSwitchEntry(featureSwitchKey(FeatureSwitch::NoteStyles), false);
  EXPECT_EQ(storedDefaultNoteStyle(), NoteStyle::Minutes);
}

TEST_F(NoteStyleTest, CustomInstructions) {
  setNoteCustomInstructions(QStringLiteral("  \n Write in Spanish. \n"));
  EXPECT_EQ(m_defaults->string(QLatin1String(kNoteStyleCustomInstructionsKey)), QStringLiteral("Write in Spanish."));
  EXPECT_EQ(noteCustomInstructions(), QStringLiteral("Write in Spanish."));
  setNoteCustomInstructions(QStringLiteral(" \n\t "));
  EXPECT_EQ(m_defaults->string(QLatin1String(kNoteStyleCustomInstructionsKey)), QString(""));
  setNoteCustomInstructions(QStringLiteral("Be short."));
  setFeatureSwitchEntry(featureSwitchKey(FeatureSwitch::NoteStyles), false);
  EXPECT_EQ(noteCustomInstructions(), QString());
}

TEST_F(NoteStyleTest, InstructionsParagraph) {
  EXPECT_EQ(customInstructionsParagraph(QStringLiteral(" \n\r\n ")), QString());
  const QString paragraph = customInstructionsParagraph(
      QStringLiteral("First line.\r\n\n   Second\u2028line\tend."));
  EXPECT_TRUE(paragraph.startsWith(QStringLiteral(" The user's own instructions for every note, follow them unless "
                                                  "they conflict with the section rules above: ")));
  EXPECT_TRUE(paragraph.endsWith(QStringLiteral("above: First line. Second line\tend.")));
}

qsizetype sectionCount(const QString& list) {
  return list.count(QRegularExpression(QStringLiteral("'## [^']+' \\(")));
}

TEST_F(NoteStyleTest, SectionLists) {
  const QString client = noteSectionList(NoteStyle::Client);
  EXPECT_EQ(sectionCount(client), 7);
  EXPECT_TRUE(client.startsWith(QStringLiteral("'## Summary' (3 to 5 sentences: who the call was with")));
  EXPECT_TRUE(client.contains(QStringLiteral("'## Next step' (exactly one sentence")));
  EXPECT_GT(client.indexOf(QStringLiteral("'## Next step'")), client.indexOf(QStringLiteral("'## Open questions'")));
  EXPECT_EQ(sectionCount(noteSectionList(NoteStyle::Minutes)), 6);
  EXPECT_EQ(sectionCount(noteSectionList(NoteStyle::Brief)), 4);
  EXPECT_EQ(sectionCount(noteSectionList(NoteStyle::Interview)), 8);
  EXPECT_TRUE(noteSectionList(NoteStyle::Minutes)
                  .contains(QStringLiteral("End EVERY bullet with the timestamp of the transcript line it came from")));
}

TEST_F(NoteStyleTest, PromptOrder) {
  const QString list = noteSectionList(NoteStyle::Client) + QStringLiteral(", '## Speakers' (Speaker N to a name)");
  const QString prompt = notePrompt(NoteStyle::Client, list, QStringLiteral(" EXTRA"));
  EXPECT_TRUE(prompt.startsWith(QStringLiteral("Turn this transcript of a call with a customer or prospect")));
  EXPECT_TRUE(prompt.contains(QStringLiteral("these sections, in this order: ") + list + QStringLiteral(". Use '## ' only")));
  EXPECT_TRUE(prompt.endsWith(QStringLiteral(" EXTRA")));
  for (const char* phrase : {"Output EXACTLY this and nothing else.", "max 6 words", "'Short recording'", "max ~16 words",
                             "GitHub-flavored Markdown with EXACTLY these sections, in this order: ", "'- none'",
                             "a mostly German meeting gets a German note"})
    EXPECT_TRUE(prompt.contains(QString::fromUtf8(phrase))) << phrase;

  setNoteCustomInstructions(QStringLiteral("Use bullet points."));
  EXPECT_TRUE(notePrompt(NoteStyle::Brief, noteSectionList(NoteStyle::Brief), QString())
                  .endsWith(QStringLiteral("section rules above: Use bullet points.")));
  setNoteCustomInstructions(QString());
  EXPECT_TRUE(notePrompt(NoteStyle::Brief, noteSectionList(NoteStyle::Brief), QString())
                  .endsWith(QStringLiteral("as they were said.")));
}

}  // namespace
}  // namespace brevio
