// The published Whisper base weights over a long meeting of several voices
// and recorded prompts with pauses of half a second to eight seconds,
// decoded as the final pass decodes it: where a window is cut no word is
// lost or said twice, the words keep their time order, the short confident
// replies stay, and the words come out right. One transcription serves every
// check.
#include "LongMeeting.h"
#include "platform/core/Log.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "speech/whisper/SegmentFilter.h"
#include "speech/whisper/WhisperEngine.h"
#include "support/RealWhisperModel.h"
#include "support/WordErrorRate.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace brevio {
namespace {

// A word of the transcript as the check reads it: one normalised word with
// the times of the recognizer's word it came from.
struct HeardWord {
  QString text;
  double start = 0;
  double end = 0;
};

class LongRecording : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const QString folder = test::realWhisperBaseFolder();
    if (folder.isEmpty()) return;
    meeting = test::longMeeting();
    if (!meeting) return;
    // The final pass's options, with the language it finds for this meeting.
    DecodingOptions options = defaultDecodingOptions();
    options.wordTimestamps = true;
    options.language = QStringLiteral("en");
    windows = new std::vector<whisper::WindowTrace>;
    const std::vector<float> samples(meeting->samples.begin(), meeting->samples.end());
    QLoggingCategory::setFilterRules(QStringLiteral("in.corvellan.Brevio.WhisperWindows.debug=true"));
    LogCapture capture;
    const TranscriptionResult result =
        whisper::transcribeSamples(*whisper::loadCheckpoint(folder), samples, options, nullptr, windows);
    decoded = result.segments;
    kept = dropNonSpeechSegments(result.segments, std::nullopt);
    for (const QString& line : capture.lines())
      if (line.startsWith(QStringLiteral("WhisperWindows "))) traced << line;
    QLoggingCategory::setFilterRules(QString());
    for (const RecognizedSegment& segment : kept) {
      std::cout << "  " << segment.start << "-" << segment.end << " s:" << segment.text.toStdString() << std::endl;
      for (const RecognizedWord& word : segment.words)
        for (const QString& text : test::scoredWords(word.word)) heard.push_back({text, word.start, word.end});
    }
  }

  static void TearDownTestSuite() {
    delete windows;
    windows = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(test::realWhisperBaseFolder().isEmpty());
    ASSERT_TRUE(meeting.has_value()) << "install espeak-ng, ffmpeg and asterisk-core-sounds-en(-g722)";
    ASSERT_TRUE(windows && !windows->empty());
  }

  static QString heardText() {
    QString text;
    for (const RecognizedSegment& segment : kept) text += stripSpecialTokens(segment.text) + u' ';
    return text.simplified();
  }

  // Where each window after the first starts, the cut of the one before it.
  static std::vector<double> seams() {
    std::vector<double> starts;
    for (size_t w = 1; w < windows->size(); ++w) starts.push_back((*windows)[w].offset);
    return starts;
  }

  static inline std::optional<test::LongMeeting> meeting;
  static inline std::vector<whisper::WindowTrace>* windows = nullptr;
  static inline QVector<RecognizedSegment> decoded;
  static inline QVector<RecognizedSegment> kept;
  static inline QVector<HeardWord> heard;
  static inline QStringList traced;
};

// The bounds hold for any meeting the voices and prompts of this machine
// make of the script, not only for the one they made when it was written.
TEST_F(LongRecording, IsLongAndItsWindowsEndInsideWords) {
  EXPECT_GE(meeting->samples.size(), 180 * 16000);
  // Were each window read to its full 30 s, the cut would fall inside an
  // utterance: the words there are what the cut must not lose or repeat.
  int insideSpeech = 0;
  for (const whisper::WindowTrace& window : *windows)
    if (meeting->utteranceAt(window.offset + 30.0)) ++insideSpeech;
  EXPECT_GE(insideSpeech, 1);
  // No window reads more than 30 s of the audio.
  const double seconds = double(meeting->samples.size()) / 16000.0;
  EXPECT_GE(double(windows->size()), std::ceil(seconds / 30.0));
}

// A sentence lost in a meeting can be traced: the debug lines name every
// window's cut and temperature, and never its words.
TEST_F(LongRecording, EachWindowIsTracedWithItsCutAndTemperature) {
  QStringList windowLines;
  for (const QString& line : traced)
    if (line.startsWith(QStringLiteral("WhisperWindows window "))) windowLines << line;
  ASSERT_EQ(windowLines.size(), qsizetype(windows->size())) << traced.join(u'\n').toStdString();
  for (size_t w = 0; w < windows->size(); ++w) {
    const QString& line = windowLines[qsizetype(w)];
    EXPECT_TRUE(line.startsWith(QStringLiteral("WhisperWindows window %1-").arg((*windows)[w].offset, 0, 'f', 2)))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("temperature "))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("cut at ")) || line.contains(QStringLiteral("skipped as silence")))
        << line.toStdString();
  }
  for (const test::MeetingUtterance& utterance : meeting->utterances)
    EXPECT_FALSE(traced.join(u' ').contains(utterance.words.left(20))) << "the trace holds what was said";
}

TEST_F(LongRecording, WordsKeepTheirTimeOrderInsideTheirSegmentsAndTheAudio) {
  const double audioEnd = double(meeting->samples.size()) / 16000.0;
  double previousEnd = 0;
  int words = 0;
  for (const RecognizedSegment& segment : kept) {
    EXPECT_LE(segment.start, segment.end) << segment.text.toStdString();
    EXPECT_GE(segment.start, previousEnd - 1e-6) << "overlaps the segment before: " << segment.text.toStdString();
    EXPECT_LE(segment.end, audioEnd) << segment.text.toStdString();
    double wordEnd = segment.start;
    for (const RecognizedWord& word : segment.words) {
      ++words;
      EXPECT_GE(word.start, wordEnd - 1e-6) << "out of order: " << word.word.toStdString();
      EXPECT_LE(word.start, word.end) << word.word.toStdString();
      EXPECT_LE(word.end, segment.end + 1e-6) << word.word.toStdString() << " outlasts its segment";
      wordEnd = word.end;
    }
    previousEnd = segment.end;
  }
  // Nearly every word said is heard with its times.
  EXPECT_GE(words, test::scoredWords(meeting->words()).size() * 9 / 10);
}

TEST_F(LongRecording, NoWordIsLostOrSaidTwiceWhereAWindowIsCut) {
  QStringList said;
  for (const test::MeetingUtterance& utterance : meeting->utterances) said += test::scoredWords(utterance.words);
  QStringList heardWords;
  for (const HeardWord& word : heard) heardWords << word.text;
  const std::vector<test::WordStep> steps = test::alignedWords(said, heardWords);
  // A word heard near a cut that was not said, or a word said that is missing
  // between the words heard on either side of a cut.
  for (double seam : seams()) {
    std::optional<qsizetype> before;
    for (size_t s = 0; s < steps.size(); ++s) {
      const test::WordStep& step = steps[s];
      if (step.heard >= 0) before = step.heard;
      if (step.edit == test::WordEdit::inserted) {
        const HeardWord& word = heard[step.heard];
        EXPECT_FALSE(std::abs(word.start - seam) < 1.0 || std::abs(word.end - seam) < 1.0)
            << "\"" << word.text.toStdString() << "\" at " << word.start << " s was said twice or never, by the cut at "
            << seam << " s";
      } else if (step.edit == test::WordEdit::deleted) {
        qsizetype after = -1;
        for (size_t t = s + 1; t < steps.size() && after < 0; ++t) after = steps[t].heard;
        const double from = before ? heard[*before].start : 0.0;
        const double to = after >= 0 ? heard[after].end : 1e9;
        EXPECT_FALSE(from - 0.3 <= seam && seam <= to + 0.3)
            << "\"" << said[step.said].toStdString() << "\" was lost by the cut at " << seam << " s (between "
            << from << " and " << to << " s)";
      }
    }
  }
}

// The short replies are windows of their own or sit in windows the model
// takes for silence while reading them with confidence; they stay.
TEST_F(LongRecording, ShortConfidentRepliesStay) {
  qsizetype withText = 0;
  for (const RecognizedSegment& segment : decoded)
    if (!stripSpecialTokens(segment.text).isEmpty()) ++withText;
  EXPECT_EQ(kept.size(), withText) << "the filter dropped speech";
  const QString text = test::scoredWords(heardText()).join(u' ');
  EXPECT_TRUE(text.contains(QStringLiteral("okay thanks"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("yes thats right"))) << text.toStdString();
}

// One word in twenty wrong still reads as the meeting did; the base model
// does no better on clips of a single voice (the recognition tests).
TEST_F(LongRecording, WordsComeOutRight) {
  const double wer = test::wordErrorRate(meeting->words(), heardText());
  std::cout << "WER long meeting: " << QString::number(wer * 100, 'f', 1).toStdString() << " % of "
            << test::scoredWords(meeting->words()).size() << " words" << std::endl;
  RecordProperty("wer_percent", QString::number(wer * 100, 'f', 1).toStdString());
  EXPECT_LE(wer, 0.06) << "heard: " << heardText().toStdString();
}

}  // namespace
}  // namespace brevio
