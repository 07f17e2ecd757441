#include "speech/whisper/LiveTextContinuity.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

struct OverlapCase {
  const char* newText;
  const char* previous;
  const char* expected;
};

class Overlap : public testing::TestWithParam<OverlapCase> {};

TEST_P(Overlap, TrimsRepeatedWordsOnWordBoundaries) {
  const OverlapCase& c = GetParam();
  EXPECT_EQ(trimOverlap(QString::fromUtf8(c.newText), QString::fromUtf8(c.previous)), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Overlap,
    testing::Values(OverlapCase{"we can ship it on friday", "so I think we can ship it", "on friday"},
                    OverlapCase{"it works", "ship it", "it works"}, OverlapCase{"it", "ship it", ""},
                    OverlapCase{"hip hop", "we like ship hip", "hip hop"}, OverlapCase{"hip hop", "ship hip hop", ""},
                    OverlapCase{"hip hop music", "chip hop", "hip hop music"},
                    OverlapCase{"  beta gamma delta ", "alpha beta gamma", "delta"},
                    OverlapCase{" new text ", "", "new text"}));

TEST(LiveTextContinuity, CutsLinesInStepWithTheText) {
  LiveSpeakerLine first;
  first.text = QStringLiteral("ab");
  first.speaker = QStringLiteral("You");
  LiveSpeakerLine second;
  second.text = QStringLiteral("cd ef");
  second.speaker = QStringLiteral("Others");
  second.start = 4.0;
  const auto lines = trimLeadingCharacters({first, second}, QStringLiteral("ef"), QStringLiteral("ab cd ef"));
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0].text, QStringLiteral("ef"));
  EXPECT_EQ(lines[0].speaker, QStringLiteral("Others"));
  EXPECT_EQ(lines[0].start, 4.0);
  EXPECT_TRUE(trimLeadingCharacters({first}, QString(), QStringLiteral("ab")).isEmpty());
  EXPECT_EQ(trimLeadingCharacters({first}, QStringLiteral("ab"), QStringLiteral("ab")).size(), 1);
}

TEST(LiveTextContinuity, JoinsParagraphsAndTexts) {
  EXPECT_EQ(joinParagraphs(QString(), QStringLiteral("x")), QStringLiteral("x"));
  EXPECT_EQ(joinParagraphs(QStringLiteral("x"), QString()), QStringLiteral("x"));
  EXPECT_EQ(joinParagraphs(QStringLiteral("x"), QStringLiteral("y")), QStringLiteral("x\n\ny"));
  RecognizedSegment a;
  a.text = QStringLiteral("<|0.00|> alpha");
  RecognizedSegment b;
  b.text = QStringLiteral(" beta<|1.00|>");
  EXPECT_EQ(segmentsText({a, b}), QStringLiteral("alpha beta"));
  LiveSpeakerLine line;
  line.text = QStringLiteral("one");
  EXPECT_EQ(linesText({line, line}), QStringLiteral("one one"));
}

}  // namespace
}  // namespace brevio
