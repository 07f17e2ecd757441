#include "speech/speakers/ChannelFirstAttribution.h"
#include "speech/speakers/MicOnlyAttribution.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

// One segment of the recognizer's words, as the final pass gives them: a word
// opens with a blank, punctuation and the rest of a number do not.
TranscriptionResult spoken(const QStringList& rawWords) {
  RecognizedSegment segment;
  double at = 0;
  for (const QString& word : rawWords) {
    segment.text += word;
    segment.words.push_back({word, at, at + 0.3, 0.9f});
    at += 0.3;
  }
  segment.end = at;
  TranscriptionResult result;
  result.segments = {segment};
  result.text = segment.text;
  return result;
}

struct JoinCase {
  QStringList rawWords;
  QString line;
};

class TurnText : public testing::TestWithParam<JoinCase> {};

TEST_P(TurnText, WritesTheWordsAsTheRecognizerSpelledThem) {
  const QList<AttributedWord> words = transcriptWords({spoken(GetParam().rawWords)});
  const QList<AttributedLine> lines = channelFirstLines(words, {}, {}, {}, 16000);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0].text.toStdString(), GetParam().line.toStdString());
}

// The same words heard in the mix alone, one diarized voice throughout.
TEST_P(TurnText, WritesTheWordsAsTheRecognizerSpelledThemWithoutASystemTrack) {
  DiarizationOutcome outcome;
  outcome.speakerCount = 1;
  outcome.turns = {{0, 0.0f, 60.0f}};
  const QList<DiarizedSegment> segments = attributeWordsToSpeakers({spoken(GetParam().rawWords)}, outcome);
  const QList<AttributedLine> lines = micOnlyLines(segments, std::nullopt, {});
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0].text.toStdString(), GetParam().line.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Table, TurnText,
    testing::Values(JoinCase{{" Shall", " we", " meet", " together", "?"}, "Shall we meet together?"},
                    JoinCase{{" at", " 10", ".30", "."}, "at 10.30."},
                    JoinCase{{" about", " 42", ",500", " people", ","}, "about 42,500 people,"},
                    JoinCase{{" it", "'s", " done", "!"}, "it's done!"},
                    JoinCase{{"Hello", " there"}, "Hello there"},       // a window's first word without a blank
                    JoinCase{{" yes", " -", " no"}, "yes - no"},         // a dash set apart stays apart
                    JoinCase{{" fine", "<|endoftext|>"}, "fine"}));

TEST(TranscriptWords, MarksOnlyPunctuationWithoutABlankAsJoining) {
  const QList<AttributedWord> words = transcriptWords({spoken({" 10", ".30", " now", "?"})});
  ASSERT_EQ(words.size(), 4);
  EXPECT_EQ(words[0].text, QStringLiteral("10"));
  EXPECT_FALSE(words[0].joinsPrevious);
  EXPECT_TRUE(words[1].joinsPrevious);
  EXPECT_FALSE(words[2].joinsPrevious);
  EXPECT_TRUE(words[3].joinsPrevious);
}

// Two windows whose stamps overlap at their seam: the first one's full stop
// was stamped over the pause after it, past where the next window starts.
TEST(ChannelFirstLines, KeepTheWordsInTheOrderTheyWereSaidAcrossASeam) {
  RecognizedSegment first;
  first.text = QStringLiteral(" the end.");
  first.start = 120.8;
  first.end = 125.16;
  first.words = {{QStringLiteral(" the"), 120.8, 121.0, 0.9f}, {QStringLiteral(" end"), 121.0, 121.3, 0.9f},
                 {QStringLiteral("."), 121.38, 125.16, 0.9f}};
  RecognizedSegment second;
  second.text = QStringLiteral(" the 7 key");
  second.start = 121.36;
  second.end = 122.1;
  second.words = {{QStringLiteral(" the"), 121.36, 121.5, 0.9f}, {QStringLiteral(" 7"), 121.5, 121.8, 0.9f},
                  {QStringLiteral(" key"), 121.8, 122.1, 0.9f}};
  TranscriptionResult one;
  one.segments = {first};
  TranscriptionResult two;
  two.segments = {second};
  const QList<AttributedWord> words = transcriptWords({one, two});
  const QList<AttributedLine> lines = channelFirstLines(words, {}, {}, {}, 16000);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0].text.toStdString(), "the end. the 7 key");
  EXPECT_NEAR(lines[0].start, 120.8, 1e-4);
}

}  // namespace
}  // namespace brevio
