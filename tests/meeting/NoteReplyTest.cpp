#include "meeting/NoteReply.h"

#include "platform/core/Log.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace notereply;

const QString kTranscript = QStringLiteral(
    "[0:01] You: hello can you hear me\n"
    "[0:04] Speaker 1: Budget planning for the spring launch in Berlin\n");

struct ReplyCase {
  const char* name;
  const char* reply;
  const char* title;
  const char* summary;
  const char* notes;
  bool unparsed;
};

class NoteReplyGolden : public testing::TestWithParam<ReplyCase> {};

TEST_P(NoteReplyGolden, ParsesTitleSummaryAndSections) {
  const ReplyCase& c = GetParam();
  const NoteReply reply = parseNoteReply(QString::fromUtf8(c.reply), kTranscript);
  EXPECT_EQ(reply.title, QString::fromUtf8(c.title));
  EXPECT_EQ(reply.summary, QString::fromUtf8(c.summary));
  EXPECT_EQ(reply.notes, QString::fromUtf8(c.notes));
  EXPECT_EQ(reply.unparsed, c.unparsed);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, NoteReplyGolden,
    testing::Values(
        ReplyCase{"wellFormed", "Pricing review\nWe agreed on new prices.\n\n## Summary\nText.\n\n## Decisions\n- none",
                  "Pricing review", "We agreed on new prices.", "## Summary\nText.\n\n## Decisions\n- none", false},
        ReplyCase{"labelsAndEmphasis",
                  "Title: **Q3 roadmap**\nSummary: The team fixed the Q3 scope.\n\n## Summary\nScope is fixed.",
                  "Q3 roadmap", "The team fixed the Q3 scope.", "## Summary\nScope is fixed.", false},
        ReplyCase{"longFirstLine",
                  "Here is the note you asked for, written from the transcript above with every section filled in\n"
                  "Vendor selection\nWe picked the second vendor.\n## Summary\nDone.",
                  "Vendor selection", "We picked the second vendor.", "## Summary\nDone.", false},
        ReplyCase{"summaryFromSection", "Hiring sync\n\n## Summary\n- Two offers went out today. More to come.\n\n## Decisions\n- none",
                  "Hiring sync", "Two offers went out today.",
                  "## Summary\n- Two offers went out today. More to come.\n\n## Decisions\n- none", false},
        ReplyCase{"summaryFromFirstProse", "Hiring sync\n\n## Topics\n- a bullet\n| a | table |\nPlain prose line here\n## Details\nLater",
                  "Hiring sync", "Plain prose line here",
                  "## Topics\n- a bullet\n| a | table |\nPlain prose line here\n## Details\nLater", false},
        ReplyCase{"emptyAnswersSkipped", "Hiring sync\n\n## Summary\n- None.\n- n/a\nReal summary. Second.\n",
                  "Hiring sync", "Real summary.", "## Summary\n- None.\n- n/a\nReal summary. Second.", false},
        ReplyCase{"startsWithSummaryHeading", "## Summary\nThe launch moved to May. Other text.\n\n## Decisions\n- Launch in May",
                  "", "The launch moved to May.", "## Summary\nThe launch moved to May. Other text.\n\n## Decisions\n- Launch in May",
                  false},
        ReplyCase{"noHeadingsThreeLines", "Launch plan\nThe launch moves to May.\nEveryone agreed.", "Launch plan",
                  "The launch moves to May.", "Everyone agreed.", true},
        ReplyCase{"noHeadingsSecondLineNotSummary", "Launch plan\nshort fragment\nEveryone agreed.", "Launch plan", "",
                  "short fragment\nEveryone agreed.", true},
        ReplyCase{"noHeadingsTwoLines", "Launch plan\nshort fragment", "Launch plan", "short fragment",
                  "Launch plan\nshort fragment", true},
        ReplyCase{"oneLine", "Launch plan", "Launch plan", "", "Launch plan", true},
        ReplyCase{"oneLongLine",
                  "This reply is one single very long line of text without any headings that runs past eighty chars",
                  "Budget planning for the spring launch", "",
                  "This reply is one single very long line of text without any headings that runs past eighty chars",
                  true},
        ReplyCase{"longTitleCut", "One two three four five six seven eight nine ten\nA summary.\n\n## Summary\nx",
                  "One two three four five six seven eight", "A summary.", "## Summary\nx", false},
        ReplyCase{"modelTranscriptHeading",
                  "Sync\nShort sync.\n\n## Summary\nx\n## Transcript\nfoo\n##\tTRANSCRIPT\n  ## transcript\n### Transcript\nThe ## Transcript",
                  "Sync", "Short sync.",
                  "## Summary\nx\n### Transcript\nfoo\n###\tTRANSCRIPT\n  ### transcript\n### Transcript\nThe ## Transcript",
                  false},
        ReplyCase{"emptyReply", "  \n\n ", "", "", "", false},
        ReplyCase{"refusal", "I'm sorry, but I can't help with that request.",
                  "I'm sorry, but I can't help with that", "", "I'm sorry, but I can't help with that request.", true}),
    [](const testing::TestParamInfo<ReplyCase>& param) { return std::string(param.param.name); });

TEST(NoteReplySteps, ShortTitleLimits) {
  EXPECT_EQ(shortTitle(QString(70, QLatin1Char('x'))), QString(60, QLatin1Char('x')));
  EXPECT_EQ(shortTitle(QStringLiteral("Budget, plans and more -")), QStringLiteral("Budget, plans and more"));
  EXPECT_EQ(shortTitle(QStringLiteral("Ends with a period.")), QStringLiteral("Ends with a period."));
  EXPECT_EQ(shortTitle(QStringLiteral("Trailing colon:")), QStringLiteral("Trailing colon"));
  // Eight words would pass 60 characters, so fewer are kept.
  const QString longWords = QStringLiteral("abcdefghij abcdefghij abcdefghij abcdefghij abcdefghij abcdefghij x y");
  EXPECT_EQ(shortTitle(longWords), QStringLiteral("abcdefghij abcdefghij abcdefghij abcdefghij abcdefghij"));
}

TEST(NoteReplySteps, CleanLabelLineRemovesEachLabelOnce) {
  EXPECT_EQ(cleanLabelLine(QStringLiteral("  Title: \"Roadmap\"  ")), QStringLiteral("Roadmap"));
  EXPECT_EQ(cleanLabelLine(QStringLiteral("## _Plan_")), QStringLiteral("Plan"));
  EXPECT_EQ(cleanLabelLine(QStringLiteral("- * Item")), QStringLiteral("Item"));
  EXPECT_EQ(cleanLabelLine(QStringLiteral("title: lower")), QStringLiteral("title: lower"));
}

TEST(NoteReplySteps, SummaryFallbackLogsWhichRuleAnswered) {
  LogCapture capture;
  EXPECT_EQ(summaryLineFallback(QStringLiteral("## Decisions\n- none")), QString());
  EXPECT_TRUE(capture.contains(QStringLiteral("note subline: fallback=none")));
  EXPECT_EQ(summaryLineFallback(QStringLiteral("## Summary\nIt went well! Then")), QStringLiteral("It went well!"));
  EXPECT_TRUE(capture.contains(QStringLiteral("note subline: fallback=summary_section")));
}

TEST(NoteReplySteps, LooksLikeSummaryLine) {
  EXPECT_FALSE(looksLikeSummaryLine(QString(), false));
  EXPECT_FALSE(looksLikeSummaryLine(QStringLiteral("# heading."), false));
  EXPECT_FALSE(looksLikeSummaryLine(QStringLiteral("**Bold.**"), false));
  EXPECT_TRUE(looksLikeSummaryLine(QStringLiteral("short"), false));
  EXPECT_FALSE(looksLikeSummaryLine(QStringLiteral("short"), true));
  EXPECT_TRUE(looksLikeSummaryLine(QStringLiteral("trails off…"), true));
  EXPECT_TRUE(looksLikeSummaryLine(QString(60, QLatin1Char('a')), true));
  EXPECT_FALSE(looksLikeSummaryLine(QString(59, QLatin1Char('a')), true));
}

TEST(TitleFromSummary, StripsStockOpeningAndClause) {
  EXPECT_EQ(titleFromSummary(QStringLiteral("The meeting covered the new pricing model, which starts in May.")),
            QStringLiteral("New pricing model"));
  EXPECT_EQ(titleFromSummary(QStringLiteral("Our call was about a hiring plan because two people left")),
            QStringLiteral("Hiring plan"));
  EXPECT_EQ(titleFromSummary(QStringLiteral("one two three four five six and the eight nine")),
            QStringLiteral("One two three four five six"));
  EXPECT_EQ(titleFromSummary(QStringLiteral("...!?")), std::nullopt);
  EXPECT_EQ(titleFromSummary(QString()), std::nullopt);
}

TEST(TitleFromTranscript, SkipsGreetingsAndShortLines) {
  EXPECT_EQ(titleFromTranscript(QStringLiteral("[0:00] You: Hi everyone\n[0:02] Speaker 1: can you hear me\n"
                                               "[0:05] Speaker 1: yes\n[0:09] You: Let us review the budget")),
            QStringLiteral("Let us review the budget"));
  EXPECT_EQ(titleFromTranscript(QStringLiteral("[0:00] You: Hello hello\n[0:01] You: hi")),
            QStringLiteral("Hello hello"));
  EXPECT_EQ(titleFromTranscript(QString()), QStringLiteral("Meeting"));
  EXPECT_EQ(titleFromTranscript(QStringLiteral("[0:00] ...")), QStringLiteral("Meeting"));
  // A colon with 24 characters before it is no speaker label.
  EXPECT_EQ(titleFromTranscript(QStringLiteral("abcdefghijklmnopqrstuvwx: budget talk now")),
            QStringLiteral("abcdefghijklmnopqrstuvwx: budget talk now"));
}

TEST(YourNotesSection, StampsAndLines) {
  LiveNote first;
  first.at = 59.5;
  first.text = QStringLiteral("call Ana");
  LiveNote second;
  second.at = 3725;
  second.text = QStringLiteral("budget");
  second.imagePath = QStringLiteral("/tmp/shot.png");
  LiveNote empty;
  empty.at = 10;
  EXPECT_EQ(yourNotesSection({first, empty, second}),
            QStringLiteral("## Your notes\n- [1:00] call Ana\n- [1:02:05] budget\n- [1:02:05] ![screenshot](/tmp/shot.png)"));
  EXPECT_EQ(yourNotesSection({empty}), QStringLiteral("## Your notes"));
  EXPECT_EQ(yourNotesSection({}), QString());
}

TEST(NoteSlug, Cases) {
  EXPECT_EQ(noteSlug(QStringLiteral("Roadmap review")), QStringLiteral("roadmap-review"));
  EXPECT_EQ(noteSlug(QStringLiteral("  Q3: plan -- (draft)!  ")), QStringLiteral("q3-plan-draft"));
  EXPECT_EQ(noteSlug(QStringLiteral("Café Übersicht 東京 会議")), QStringLiteral("café-übersicht-東京-会議"));
  EXPECT_EQ(noteSlug(QStringLiteral("one two three four five six seven")), QStringLiteral("one-two-three-four-five-six"));
  EXPECT_EQ(noteSlug(QStringLiteral("?!...")), QStringLiteral("meeting"));
  const QString slug = noteSlug(QString(70, QChar(0x00E9)));  // two bytes each in UTF-8
  EXPECT_EQ(slug, QString(60, QChar(0x00E9)));
  EXPECT_LE(slug.toUtf8().size(), 120);
}

// A model may answer with one piece of its vocabulary repeated for a
// megabyte: naming it walks the text once, so these finish at any size.
constexpr qsizetype kMebibyte = 1 << 20;

TEST(NoteSlug, AMebibyteWordIsCutToWholeCharactersInOneWalk) {
  EXPECT_EQ(noteSlug(QString(kMebibyte, QLatin1Char('x'))), QString(120, QLatin1Char('x')));
  // Three bytes each: forty fit, the forty-first would cross 120.
  EXPECT_EQ(noteSlug(QString(kMebibyte, QChar(0x6771))), QString(40, QChar(0x6771)));
  // A letter with a combining accent is one character: never split in two.
  QString accented = QStringLiteral("x");
  for (int i = 0; i < kMebibyte / 2; ++i) accented += QStringLiteral("e\u0301");
  const QString slug = noteSlug(accented);
  EXPECT_EQ(slug.toUtf8().size(), 118);  // "x" and 39 characters of three bytes
  EXPECT_TRUE(slug.endsWith(QChar(0x0301)));
}

TEST(NoteTitles, AMebibyteOfTrailingPunctuationIsTrimmedInOneWalk) {
  const QString dashes(kMebibyte, QLatin1Char('-'));
  EXPECT_EQ(shortenPhrase(QStringLiteral("launch") + dashes), QStringLiteral("launch"));
  // Trailing marks that ride on a kept character stay with it.
  EXPECT_EQ(shortenPhrase(QStringLiteral("plan -\u0301")), QStringLiteral("plan -\u0301"));
}

TEST(NoteTitles, AMebibyteWordReplyGivesANameAndATitle) {
  const QString word(kMebibyte, QLatin1Char('w'));
  const NoteReply parsed = parseNoteReply(word, QStringLiteral("[0:00] You: ") + word);
  EXPECT_TRUE(parsed.unparsed);
  EXPECT_EQ(noteSlug(parsed.title), QString(120, QLatin1Char('w')));
  EXPECT_EQ(noteSlug(titleFromTranscript(QStringLiteral("[0:00] You: ") + word)), QString(120, QLatin1Char('w')));
}

}  // namespace
}  // namespace brevio
