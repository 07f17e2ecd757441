#include "platform/core/Log.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "platform/whisper/RecordedSpeech.h"
#include "speech/whisper/SegmentFilter.h"
#include "support/RealWhisperModel.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brevio {
namespace {

// Without a log-probability the decoder read the text as a guess (below -1).
RecognizedSegment segment(const QString& text, float noSpeech = 0, float avgLogprob = -1.2f, float compression = 1) {
  RecognizedSegment s;
  s.text = text;
  s.noSpeechProb = noSpeech;
  s.avgLogprob = avgLogprob;
  s.compressionRatio = compression;
  return s;
}

struct SegmentCase {
  const char* text;
  float noSpeech;
  bool kept;
  float avgLogprob = -1.2f;
  float compression = 1;
  std::optional<bool> voiceHeard = std::nullopt;  // by the recognizer's voice measure
};

class SegmentDecision : public testing::TestWithParam<SegmentCase> {};

TEST_P(SegmentDecision, KeepsSpeechAndDropsNonSpeech) {
  const SegmentCase& c = GetParam();
  RecognizedSegment tested = segment(QString::fromUtf8(c.text), c.noSpeech, c.avgLogprob, c.compression);
  tested.voiceHeard = c.voiceHeard;
  const auto kept = dropNonSpeechSegments(QVector<RecognizedSegment>{tested}, std::nullopt);
  EXPECT_EQ(kept.size() == 1, c.kept) << c.text << " at " << c.noSpeech << ", log-probability " << c.avgLogprob;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SegmentDecision,
    testing::Values(SegmentCase{"we should ship the beta", 0.61f, false},  // no-speech above 0.6
                    // A window every temperature failed on (a guess, or text that
                    // loops) is kept only where the model is sure it holds speech.
                    SegmentCase{"we should ship the beta", 0.6f, false},
                    SegmentCase{"we should ship the beta", 0.31f, false},
                    SegmentCase{"we should ship the beta", 0.3f, true},  // exactly 0.3 goes on to the text
                    SegmentCase{"we should ship the beta", 0.4f, false, -0.5f, 2.5f},
                    SegmentCase{"we should ship the beta", 0.4f, true, -0.5f, 2.4f},
                    SegmentCase{"we should ship the beta", 0.2f, true, -0.5f, 2.5f},
                    // Where the voice measure heard voice, a failed window's text is
                    // what was said read slightly wrong ("Bye everyone."), unless it loops.
                    SegmentCase{" I am everyone.", 0.43f, true, -1.2f, 1, true},
                    SegmentCase{" I have everyone.", 0.38f, true, -1.1f, 1, true},
                    SegmentCase{" I am everyone.", 0.43f, false, -1.2f, 1, false},
                    SegmentCase{" I am everyone.", 0.43f, false, -1.2f, 1},  // no voice measure
                    SegmentCase{"we should ship the beta", 0.4f, false, -0.5f, 2.5f, true},
                    SegmentCase{"no no no", 0.45f, false, -1.2f, 1, true},
                    // The voice measure judges before the model's guess: what it heard
                    // voice under is never silence or noise, and what it heard none
                    // under is invented, however sure the model is of it.
                    SegmentCase{" I am everyone.", 0.61f, true, -1.2f, 1, true},
                    SegmentCase{" Thank you all, that is everything for today.", 0.72f, true, -1.3f, 1, true},
                    // Over a room of voices the models invent their stock phrases.
                    SegmentCase{" Thank you very much.", 0.53f, false, -0.91f, 1, true},
                    SegmentCase{" Thank you.", 0.45f, false, -0.6f, 1, true},
                    // Over voice, a stock phrase read with certainty was said; without
                    // a voice measure the model's doubt still drops it.
                    SegmentCase{" Thank you.", 0.306f, true, -0.14f, 1, true},
                    SegmentCase{" Bye.", 0.42f, true, -0.3f, 1, true},
                    SegmentCase{" Thank you.", 0.306f, false, -0.14f, 1},
                    SegmentCase{" Thank you.", 0.0f, false, -0.2f, 1, false},
                    SegmentCase{" The budget review is on Thursday.", 0.0f, false, -0.1f, 1, false},
                    SegmentCase{"<|endoftext|>", 0.0f, true, -0.2f, 1, false},  // no text to drop
                    SegmentCase{"no no no", 0.45f, false},                 // run of 3 at raised no-speech
                    SegmentCase{"no no no", 0.2f, true},                   // general test needs 5 words
                    SegmentCase{"go go go go go", 0.0f, false},
                    SegmentCase{"we we we we said it", 0.0f, false},       // run 4 of 6
                    SegmentCase{"I think we we we agreed on this", 0.0f, true},  // run 3 of 8
                    SegmentCase{"<|endoftext|>", 0.0f, true},              // cleans to empty: kept
                    SegmentCase{"[Music].", 0.0f, false}, SegmentCase{"(Laughter)!", 0.0f, false},
                    SegmentCase{"*laughs*", 0.0f, false}, SegmentCase{"<noise>", 0.0f, false},
                    SegmentCase{"{inaudible}", 0.0f, false}, SegmentCase{"[]", 0.0f, true},
                    SegmentCase{"( )", 0.0f, true}, SegmentCase{"[Music] [Applause]", 0.0f, true},
                    SegmentCase{"(he said nothing about the budget at all)", 0.0f, true},
                    SegmentCase{"\xE2\x99\xAA", 0.0f, false},                                   // ♪ alone
                    SegmentCase{"\xE2\x99\xAA la la la \xE2\x99\xAA", 0.0f, false},
                    SegmentCase{"\xE2\x99\xAA one two three four five six seven eight nine ten eleven twelve", 0.0f,
                                false},
                    SegmentCase{"\xE2\x99\xAA one two three four five six seven eight nine ten eleven twelve thirteen",
                                0.0f, true},
                    SegmentCase{"?!?!?!?!?!?!?!", 0.0f, false},      // punctuation loop
                    SegmentCase{"ahahahahahahahahaha", 0.0f, false},  // three distinct characters
                    SegmentCase{" Hello, how are you today?", 0.0f, true},
                    // Above 0.6 a confident read is speech the model mistook for
                    // silence, however short; a guess, a phrase invented over noise or
                    // text without words is not.
                    SegmentCase{" so the first thing we looked at was the budget", 0.64f, true, -0.25f},
                    SegmentCase{" Okay, thanks.", 0.7f, true, -0.3f},
                    SegmentCase{" Yes, that's right.", 0.7f, true, -0.3f},
                    SegmentCase{" Okay, thanks.", 0.7f, false, -1.3f},
                    SegmentCase{" you", 0.8f, false, -0.4f},
                    SegmentCase{" Thank you very much.", 0.65f, false, -0.2f},
                    SegmentCase{" Thank you very much.", 0.53f, false, -0.91f},  // over babble
                    SegmentCase{" Thank you.", 0.2f, true, -0.3f},  // said, not invented
                    SegmentCase{" so the first thing we looked at was the budget", 0.64f, false, -1.05f},
                    SegmentCase{" so the first thing we looked at was the budget", 0.64f, false,
                                std::numeric_limits<float>::quiet_NaN()},
                    SegmentCase{" Thank you.", 0.7f, false, -0.3f},
                    SegmentCase{" Thank you for watching and see you next time", 0.7f, false, -0.3f},
                    SegmentCase{"\xE3\x81\x94\xE8\xA6\x96\xE8\x81\xB4\xE3\x81\x82\xE3\x82\x8A\xE3\x81\x8C\xE3\x81\xA8\xE3\x81\x86"
                                "\xE3\x81\x94\xE3\x81\x96\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F",
                                0.685f, false, -0.73f},
                    // A confident read still goes through the text tests.
                    SegmentCase{" go go go go go go", 0.64f, false, -0.2f}));

QVector<RecognizedSegment> window(const QStringList& texts, float noSpeech, float avgLogprob) {
  QVector<RecognizedSegment> segments;
  for (const QString& text : texts) segments.push_back(segment(text, noSpeech, avgLogprob));
  return segments;
}

TEST(SegmentFilter, AWindowOfShortConfidentSegmentsKeepsThemAll) {
  const auto replies = window({QStringLiteral(" Okay, thanks."), QStringLiteral(" Yes, that's right."),
                               QStringLiteral(" See you."), QStringLiteral(" Sure.")},
                              0.72f, -0.35f);
  EXPECT_EQ(dropNonSpeechSegments(replies, std::nullopt).size(), replies.size());
  // Read as a guess, the same window is silence.
  EXPECT_TRUE(dropNonSpeechSegments(window({QStringLiteral(" Okay, thanks."), QStringLiteral(" Sure.")}, 0.72f, -1.2f),
                                    std::nullopt)
                  .isEmpty());
}

// Over chords the model reads one short text again and again, a segment
// each: alone each is too short to be a loop, together they are one.
TEST(SegmentFilter, AWindowWhoseSegmentsLoopAtRaisedNoSpeechIsDropped) {
  const QStringList loop{QStringLiteral(" 1.5%"), QStringLiteral(" 2.5%"), QStringLiteral(" 2.5%"),
                         QStringLiteral(" 2.5%"), QStringLiteral(" 2.5%")};
  EXPECT_TRUE(dropNonSpeechSegments(window(loop, 0.676f, -0.48f), std::nullopt).isEmpty());
  EXPECT_EQ(dropNonSpeechSegments(window(loop, 0.2f, -0.48f), std::nullopt).size(), loop.size());
  // The loop is the window's: the same texts from windows of their own stay.
  QVector<RecognizedSegment> apart;
  for (qsizetype i = 0; i < loop.size(); ++i) apart += window({loop[i]}, 0.676f, -0.48f + 0.01f * float(i));
  EXPECT_EQ(dropNonSpeechSegments(apart, std::nullopt).size(), loop.size());
}

TEST(SegmentFilter, TracesEachDroppedSegmentWithItsReasonAtDebugLevel) {
  QLoggingCategory::setFilterRules(QStringLiteral("in.corvellan.Brevio.WhisperWindows.debug=true"));
  LogCapture capture;
  RecognizedSegment music = segment(QStringLiteral(" [MUSIC]"), 0.1f, -0.4f);
  music.start = 61.5;
  music.end = 64.25;
  dropNonSpeechSegments(QVector<RecognizedSegment>{music, segment(QStringLiteral(" Fine."), 0.1f, -0.4f)}, std::nullopt);
  QLoggingCategory::setFilterRules(QString());
  QStringList traced;
  for (const QString& line : capture.lines())
    if (line.startsWith(QStringLiteral("WhisperWindows"))) traced << line;
  ASSERT_EQ(traced.size(), 1) << capture.lines().join(u'\n').toStdString();
  EXPECT_TRUE(traced[0].contains(QStringLiteral("filter dropped the segment 61.50-64.25 s of 1 word(s), an annotation")))
      << traced[0].toStdString();
  EXPECT_FALSE(traced[0].contains(QStringLiteral("MUSIC"))) << traced[0].toStdString();
}

TEST(SegmentFilter, NotANumberNoSpeechCountsAsLow) {
  const auto kept = dropNonSpeechSegments(
      QVector<RecognizedSegment>{segment(QStringLiteral("no no no"), std::numeric_limits<float>::quiet_NaN())},
      std::nullopt);
  EXPECT_EQ(kept.size(), 1);
}

TEST(SegmentFilter, RebuildsOnlyResultsThatLostASegment) {
  TranscriptionResult mixed;
  mixed.segments = {segment(QStringLiteral(" Hello there.")), segment(QStringLiteral(" [MUSIC]")),
                    segment(QStringLiteral(" See you."))};
  mixed.text = QStringLiteral("original");
  mixed.language = QStringLiteral("en");
  mixed.seekTime = 12.5f;
  mixed.timings.inputAudioSeconds = 30;
  TranscriptionResult clean;
  clean.segments = {segment(QStringLiteral(" Fine."))};
  clean.text = QStringLiteral(" Fine.");
  TranscriptionResult silent;
  silent.segments = {segment(QStringLiteral("(applause)"))};
  silent.text = QStringLiteral("(applause)");

  const auto filtered = dropNonSpeechSegments(QVector<TranscriptionResult>{mixed, clean, silent}, std::nullopt);
  ASSERT_EQ(filtered.size(), 3);
  ASSERT_EQ(filtered[0].segments.size(), 2);
  EXPECT_EQ(filtered[0].text, QStringLiteral(" Hello there. See you."));
  EXPECT_EQ(filtered[0].language, QStringLiteral("en"));
  EXPECT_EQ(filtered[0].seekTime, 12.5f);
  EXPECT_EQ(filtered[0].timings.inputAudioSeconds, 30);
  EXPECT_EQ(filtered[1].text, QStringLiteral(" Fine."));
  EXPECT_TRUE(filtered[2].segments.isEmpty());
  EXPECT_TRUE(filtered[2].text.isEmpty());
}

TEST(SegmentFilter, LogsOneLineWithTheTotalAndTheFirstDroppedExample) {
  LogCapture capture;
  const QString longAnnotation = QStringLiteral("[") + QString(70, u'x') + QStringLiteral("]");
  TranscriptionResult first;
  first.segments = {segment(QStringLiteral("Hello there")), segment(longAnnotation)};
  TranscriptionResult second;
  second.segments = {segment(QStringLiteral("go go go go go")), segment(QStringLiteral("fine"))};
  dropNonSpeechSegments(QVector<TranscriptionResult>{first, second}, QStringLiteral("batch fallback"));
  QStringList lines;
  for (const QString& line : capture.lines())
    if (line.startsWith(QStringLiteral("SegmentFilter"))) lines << line;
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].contains(QStringLiteral("batch fallback: dropped 2 non-speech segment(s) of 4, example (72 chars)")))
      << lines[0].toStdString();
  EXPECT_FALSE(lines[0].contains(QStringLiteral("xxxx")));  // the example is masked
  EXPECT_TRUE(lines[0].contains(maskedHash(longAnnotation.left(60))));
  // Each drop is named by its time and its rule, never by its text.
  EXPECT_TRUE(lines[0].contains(QStringLiteral("dropped 0.00-0.00 s an annotation, 0.00-0.00 s a repetition loop")))
      << lines[0].toStdString();

  capture.clear();
  dropNonSpeechSegments(QVector<TranscriptionResult>{first}, std::nullopt);
  EXPECT_FALSE(capture.contains(QStringLiteral("non-speech")));
}

TEST(SegmentFilter, NormalizedWordsKeepLettersAndDigitsLowercased) {
  EXPECT_EQ(normalizedWords(QStringLiteral("Hello, hello... HELLO!")),
            (QStringList{QStringLiteral("hello"), QStringLiteral("hello"), QStringLiteral("hello")}));
  EXPECT_TRUE(normalizedWords(QStringLiteral("... !!")).isEmpty());
}

TEST(SegmentFilter, StripSpecialTokensCleansTokensAndSpace) {
  EXPECT_EQ(stripSpecialTokens(QStringLiteral("<|en|><|0.00|> Hello   there\n<|2.00|>")), QStringLiteral("Hello there"));
}

TEST(SegmentFilter, AHyphenInsideAWordLosesTheBlankAfterIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"the non- Friday release", "the non-Friday release"},
      {"a well- known   issue", "a well-known issue"},
      {"10- 15 minutes", "10-15 minutes"},
      {"Bahn- Streik", "Bahn-Streik"},
      {"pre- and post-war", "pre- and post-war"},
      {"short- or long-term", "short- or long-term"},
      {"Kinder- und Jugendbuch", "Kinder- und Jugendbuch"},
      {"up- to-date", "up- to-date"},
      {"an order- Oregon sales", "an order-Oregon sales"},  // "Or" only as a word of its own
      {"we ship - then rest", "we ship - then rest"},
      {"we ship -- then rest", "we ship -- then rest"},
      {"a note -", "a note -"},
      {"non-Friday", "non-Friday"},
  };
  for (const auto& [raw, cleaned] : cases)
    EXPECT_EQ(stripSpecialTokens(QString::fromUtf8(raw)), QString::fromUtf8(cleaned)) << raw;
}

TEST(SegmentFilter, DegenerateTextReasons) {
  EXPECT_EQ(degenerateTextReason(QStringLiteral("!!!! ???? ....")),
            std::optional<QString>(QStringLiteral("punctuation loop (0 of 12 characters are letters or digits)")));
  EXPECT_EQ(degenerateTextReason(QStringLiteral("abababababab")),
            std::optional<QString>(QStringLiteral("repetition loop (2 distinct characters over 12)")));
  EXPECT_EQ(degenerateTextReason(QStringLiteral("!!!!")), std::nullopt);  // too short to judge
  EXPECT_EQ(degenerateTextReason(QStringLiteral("the meeting went well")), std::nullopt);
}

TEST(SegmentFilter, LooksLikeRealSpeech) {
  EXPECT_FALSE(looksLikeRealSpeech(QStringLiteral("Thanks for watching, see you next time")));
  EXPECT_FALSE(looksLikeRealSpeech(QStringLiteral("Subtitles created by the volunteer community")));
  EXPECT_FALSE(looksLikeRealSpeech(QStringLiteral("we should ship it")));
  EXPECT_TRUE(looksLikeRealSpeech(QStringLiteral("we should ship the beta on friday")));
}

// The published weights, decoding as the final pass does (language found per
// window, word timings): a recorded prompt of clear speech keeps every word,
// and pink noise, which the model reads as a stock phrase, leaves nothing.
class SegmentFilterRealWeights : public testing::Test {
 protected:
  static TranscriptionResult transcribed(const std::vector<float>& samples) {
    const QString folder = test::realWhisperBaseFolder();
    if (folder.isEmpty()) return {};
    DecodingOptions options;
    options.wordTimestamps = true;
    return whisper::transcribeSamples(*whisper::loadCheckpoint(folder), samples, options);
  }

  static qsizetype wordCount(const QVector<RecognizedSegment>& segments) {
    qsizetype words = 0;
    for (const RecognizedSegment& segment : segments) words += normalizedWords(stripSpecialTokens(segment.text)).size();
    return words;
  }
};

// Three prompts joined with short pauses, 82 s: the model takes some of its
// windows of clear speech for silence (no-speech above 0.6) while reading
// them with confidence, and those windows must stay.
TEST_F(SegmentFilterRealWeights, JoinedPromptsOfClearSpeechKeepEveryWord) {
  std::vector<float> samples;
  QString said;
  for (const char* name : {"demo-congrats", "priv-callee-options", "demo-echotest"}) {
    const std::vector<float> prompt = test::recordedPrompt(QString::fromLatin1(name));
    ASSERT_FALSE(prompt.empty()) << "install asterisk-core-sounds-en-g722 and ffmpeg";
    samples.insert(samples.end(), prompt.begin(), prompt.end());
    samples.insert(samples.end(), 11200, 0.0f);
    said += test::promptWords(QString::fromLatin1(name)) + u' ';
  }
  const TranscriptionResult result = transcribed(samples);
  ASSERT_FALSE(result.segments.isEmpty());
  const qsizetype spoken = normalizedWords(said).size();
  ASSERT_GT(spoken, 200);
  EXPECT_GE(wordCount(result.segments), spoken * 9 / 10) << result.text.toStdString();
  const QVector<RecognizedSegment> kept = dropNonSpeechSegments(result.segments, std::nullopt);
  EXPECT_EQ(wordCount(kept), wordCount(result.segments)) << result.text.toStdString();
}

TEST_F(SegmentFilterRealWeights, PinkNoiseLeavesNoText) {
  const std::vector<float> noise = test::pinkNoise(20, 0.3);
  ASSERT_FALSE(noise.empty()) << "install sox";
  const TranscriptionResult result = transcribed(noise);
  QString left;
  for (const RecognizedSegment& segment : dropNonSpeechSegments(result.segments, std::nullopt))
    left += stripSpecialTokens(segment.text);
  EXPECT_TRUE(left.isEmpty()) << "kept: " << left.toStdString() << " of: " << result.text.toStdString();
}

}  // namespace
}  // namespace brevio
