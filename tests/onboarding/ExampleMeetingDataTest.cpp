#include "onboarding/ExampleMeetingData.h"

#include "library/window/LibraryState.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(ExampleMeetingData, TheNoteIsTheFixedHeadThenTheStampedTranscriptInAFoldedBlock) {
  const QString& note = exampleNoteMarkdown();
  EXPECT_TRUE(note.startsWith(QStringLiteral("# Product standup\n\n## Summary\nThe team walked through")));
  EXPECT_TRUE(note.contains(QStringLiteral(
      "\n\n## Decisions\n- The beta ships on Friday, with the pricing page landing in the Thursday build.\n")));
  EXPECT_TRUE(note.contains(QStringLiteral(
      "- You: record the walkthrough for the release note this afternoon.\n\n## Transcript\n"
      "<details><summary>Full transcript</summary>\n\n"
      "[00:12] You: Morning everyone. Short one today, we go round and then I let you go.\n"
      "[01:24] Greta: Morning. I can start if that helps.\n")));
  EXPECT_TRUE(note.endsWith(QStringLiteral(
      "[30:12] You: Thanks both. I will record the walkthrough for the release note this afternoon.\n\n</details>")));
  EXPECT_EQ(note.count(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d\\] "), QRegularExpression::MultilineOption)),
            26);
  // The whole text, pinned: any change to a single character shows here.
  EXPECT_EQ(note.size(), 3090);
  EXPECT_EQ(QCryptographicHash::hash(note.toUtf8(), QCryptographicHash::Sha256).toHex().left(16),
            QByteArray("1e24c590b4f268ce"));
}

TEST(ExampleMeetingData, TheTranscriptTextIsOneSpeakerLineARow) {
  const QStringList lines = exampleTranscriptText().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 26);
  EXPECT_EQ(lines.first(), QStringLiteral("You: Morning everyone. Short one today, we go round and then I let you go."));
  EXPECT_EQ(lines.last(), QStringLiteral("You: Thanks both. I will record the walkthrough for the release note this afternoon."));
}

TEST(ExampleMeetingData, AnswersComeFromTheFirstKeywordGroupThatMatchesElseAlternate) {
  struct Case {
    const char* question;
    int earlier;
    const char* beginning;
  };
  const Case cases[] = {
      {"WHEN is the beta?", 0, "Friday. The beta"},
      {"What did we agree?", 0, "Builds are green"},
      {"What was agreed?", 0, "Two. The beta ships"},
      {"whoever owns it", 0, "Greta writes"},
      {"our relationship", 0, "Friday. The beta"},
      {"todo", 0, "Greta writes"},
      {"to-do", 0, "From this call:"},
      {"", 1, "The call settled"},
      {"hm", 2, "From this call:"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(exampleAnswer(QString::fromUtf8(c.question), c.earlier).startsWith(QString::fromUtf8(c.beginning)))
        << c.question << " / " << c.earlier;
}

TEST(ExampleMeetingData, TheExampleLibraryHoldsEightNotesInMemoryWithTheStandupSelectedAndFrozen) {
  const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
  const QList<MeetingNote> notes = exampleLibraryNotes(now);
  ASSERT_EQ(notes.size(), 8);
  EXPECT_EQ(notes[0].id, QStringLiteral("tavlin-example:preview-1"));
  EXPECT_EQ(notes[0].body, exampleNoteMarkdown());
  EXPECT_EQ(notes[6].title, QStringLiteral("Customer call: Fernhollow"));
  EXPECT_EQ(notes[7].date, now.addDays(-12));
  for (const MeetingNote& note : notes) EXPECT_TRUE(note.id.startsWith(QStringLiteral("tavlin-example:")));

  const std::unique_ptr<LibraryState> state = makeExampleLibraryState();
  EXPECT_EQ(state->notes().size(), 8);
  EXPECT_EQ(state->selection(), QStringLiteral("tavlin-example:preview-1"));
  EXPECT_TRUE(state->frozen());
  EXPECT_TRUE(state->loadedOnce());
  EXPECT_FALSE(state->splashVisible());
  state->reload();  // frozen: the notes folder is never scanned
  EXPECT_EQ(state->notes().size(), 8);
}

}  // namespace
}  // namespace brevio
