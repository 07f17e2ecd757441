#include "speech/speakers/ChannelFirstAttribution.h"
#include "speech/speakers/MicOnlyAttribution.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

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
// One window's result of timed words (text, start, end).
TranscriptionResult timedWindow(const std::vector<std::tuple<const char*, double, double>>& timed) {
  RecognizedSegment segment;
  for (const auto& [word, start, end] : timed) {
    segment.text += QString::fromLatin1(word);
    segment.words.push_back({QString::fromLatin1(word), start, end, 0.9f});
  }
  segment.start = segment.words.front().start;
  segment.end = segment.words.back().end;
  TranscriptionResult result;
  result.segments = {segment};
  return result;
}

TEST(ChannelFirstLines, KeepTheWordsInTheOrderTheyWereSaidAcrossASeam) {
  const TranscriptionResult one = timedWindow({{" the", 120.8, 121.0}, {" end", 121.0, 121.3}, {".", 121.38, 125.16}});
  const TranscriptionResult two = timedWindow({{" the", 121.36, 121.5}, {" 7", 121.5, 121.8}, {" key", 121.8, 122.1}});
  const QList<AttributedWord> words = transcriptWords({one, two});
  const QList<AttributedLine> lines = channelFirstLines(words, {}, {}, {}, 16000);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0].text.toStdString(), "the end. the 7 key");
  EXPECT_NEAR(lines[0].start, 120.8, 1e-4);
}

}  // namespace
}  // namespace brevio
