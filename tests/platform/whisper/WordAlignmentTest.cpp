#include "platform/speech/whisper/WordAlignment.h"

#include <gtest/gtest.h>

namespace brevio::whisper {
namespace {

struct InsideCase {
  const char* name;
  double segmentStart, segmentEnd;
  double wordStart, wordEnd;
  double keptStart, keptEnd;
};

class WordsInSegment : public testing::TestWithParam<InsideCase> {};

TEST_P(WordsInSegment, AWordNeverLeavesItsSegment) {
  const InsideCase& c = GetParam();
  RecognizedSegment segment;
  segment.start = c.segmentStart;
  segment.end = c.segmentEnd;
  segment.words = {{QStringLiteral(" word"), c.wordStart, c.wordEnd, 0.9f}};
  keepWordsInSegment(segment);
  EXPECT_DOUBLE_EQ(segment.words[0].start, c.keptStart);
  EXPECT_DOUBLE_EQ(segment.words[0].end, c.keptEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WordsInSegment,
    testing::Values(InsideCase{"inside", 2.0, 6.0, 3.0, 3.5, 3.0, 3.5},
                    // The last word took the window's trailing silence.
                    InsideCase{"stretched_to_the_window_end", 2.0, 6.0, 5.6, 30.0, 5.6, 6.0},
                    InsideCase{"starts_before_the_segment", 2.0, 6.0, 1.8, 2.4, 2.0, 2.4},
                    InsideCase{"wholly_after_the_segment", 2.0, 6.0, 7.0, 8.0, 6.0, 6.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brevio::whisper
