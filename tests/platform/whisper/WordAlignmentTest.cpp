#include "platform/speech/whisper/WordAlignment.h"

#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "platform/whisper/RecordedSpeech.h"
#include "support/RealWhisperModel.h"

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
    [](const auto& test) { return std::string(test.param.name); });

// The published weights on a recorded prompt shorter than a window: the
// window ends with the audio, and its last word used to reach that end.
TEST(WordsInSegmentRealWeights, EveryWordOfARecordedPromptStaysInItsSegment) {
  const QString folder = test::realWhisperBaseFolder();
  ASSERT_FALSE(folder.isEmpty());
  const std::vector<float> samples = test::recordedPrompt(QStringLiteral("basic-pbx-ivr-main"));
  ASSERT_FALSE(samples.empty()) << "install asterisk-core-sounds-en-g722 and ffmpeg";
  const auto bundle = loadCheckpoint(folder);
  DecodingOptions options;
  options.language = QStringLiteral("en");
  options.wordTimestamps = true;
  const TranscriptionResult result = transcribeSamples(*bundle, samples, options);
  ASSERT_GE(result.segments.size(), 2);
  int words = 0;
  for (qsizetype i = 0; i < result.segments.size(); ++i) {
    const RecognizedSegment& segment = result.segments[i];
    for (const RecognizedWord& word : segment.words) {
      ++words;
      EXPECT_GE(word.start, segment.start) << word.word.toStdString();
      EXPECT_LE(word.start, word.end) << word.word.toStdString();
      EXPECT_LE(word.end, segment.end) << word.word.toStdString() << " in segment " << i;
      if (i + 1 < result.segments.size()) {
        EXPECT_LE(word.end, result.segments[i + 1].start) << word.word.toStdString() << " overlaps the next segment";
      }
    }
  }
  EXPECT_GE(words, 40) << result.text.toStdString();
}

}  // namespace
}  // namespace brevio::whisper
