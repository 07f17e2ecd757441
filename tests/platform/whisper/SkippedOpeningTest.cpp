// A window whose reading opens seconds into it has that opening read alone.
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "platform/whisper/RecordedSpeech.h"
#include "support/RealWhisperModel.h"

#include <gtest/gtest.h>

namespace brevio::whisper {
namespace {

// 10.3 s of a meeting as the app recorded it: espeak-ng's voice through the
// sound server's system audio into the recording, then decoded from its AAC.
// It opens on the end of one sentence, "[The kitchen on the third] floor gets
// a new coffee machine.", then "We should answer the partners before the end
// of the week." and "The parking garage closes early during the holidays.".
// Base read this window from "The parking garage", 5.7 s in, and both
// sentences before it were lost from the note.
std::vector<float> openingReadPast() {
  return test::floatsOf(test::runTool(
      QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                 QStringLiteral(BREVIO_OPENING_READ_PAST), QStringLiteral("-f"), QStringLiteral("f32le"),
                                 QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                                 QStringLiteral("16000"), QStringLiteral("-")}));
}

TEST(SkippedOpeningRealWeights, TheSentencesBeforeTheFirstWordReadAreReadToo) {
  const QString folder = test::realWhisperBaseFolder();
  ASSERT_FALSE(folder.isEmpty());
  const std::vector<float> samples = openingReadPast();
  ASSERT_GT(samples.size(), 10u * 16000) << "install ffmpeg";
  DecodingOptions options;
  options.language.emplace(QStringLiteral("en"));
  options.wordTimestamps = true;
  const TranscriptionResult result = transcribeSamples(*loadCheckpoint(folder), samples, options);
  const QString text = result.text.toLower();
  for (const char* said : {"coffee machine", "answer the partners", "parking garage closes early"})
    EXPECT_TRUE(text.contains(QLatin1String(said))) << said << " not in: " << result.text.toStdString();
  // In the order said, each segment's words inside it.
  for (qsizetype i = 1; i < result.segments.size(); ++i)
    EXPECT_LE(result.segments[i - 1].end, result.segments[i].start + 0.01) << result.text.toStdString();
  for (const RecognizedSegment& segment : result.segments)
    for (const RecognizedWord& word : segment.words) {
      EXPECT_GE(word.start, segment.start - 0.01);
      EXPECT_LE(word.end, segment.end + 0.01);
    }
}

}  // namespace
}  // namespace brevio::whisper
