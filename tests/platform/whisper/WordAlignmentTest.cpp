#include "platform/speech/whisper/WordAlignment.h"

#include "platform/speech/engine/WorkerPool.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "platform/whisper/RecordedSpeech.h"
#include "support/RealWhisperModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

TEST(MedianWordDuration, IsTheMiddleDurationOfTheWordsThatLastAtMostSevenTenths) {
  const auto words = [](std::vector<std::pair<double, double>> times) {
    std::vector<TimedWord> timed;
    for (const auto& [start, end] : times) timed.push_back({QStringLiteral(" w"), {1}, start, end, 0.9f});
    return timed;
  };
  EXPECT_DOUBLE_EQ(medianWordDuration({}), 0);
  EXPECT_DOUBLE_EQ(medianWordDuration(words({{1, 1}, {2, 2}})), 0);
  EXPECT_DOUBLE_EQ(medianWordDuration(words({{0, 0.2}, {1, 1}, {2, 2.4}, {3, 3.9}})), 0.4);
  EXPECT_DOUBLE_EQ(medianWordDuration(words({{0, 0.2}, {1, 1.4}})), 0.3);
  EXPECT_DOUBLE_EQ(medianWordDuration(words({{0, 1}, {2, 4}})), 0.7);
}

struct SettleCase {
  const char* name;
  double segmentStart, segmentEnd;
  std::vector<std::pair<double, double>> words;
  double lastSpeech;
  double settledStart, settledEnd;
  std::vector<std::pair<double, double>> settledWords;
};

class SegmentOnWords : public testing::TestWithParam<SettleCase> {};

// Median 0.3 s throughout: a word is long past 0.6 s.
TEST_P(SegmentOnWords, TakesItsTimesFromItsWords) {
  const SettleCase& c = GetParam();
  RecognizedSegment segment;
  segment.start = c.segmentStart;
  segment.end = c.segmentEnd;
  for (const auto& [start, end] : c.words) segment.words.push_back({QStringLiteral(" w"), start, end, 0.9f});
  double lastSpeech = c.lastSpeech;
  settleSegmentOnWords(segment, 0.3, lastSpeech);
  EXPECT_DOUBLE_EQ(segment.start, c.settledStart);
  EXPECT_DOUBLE_EQ(segment.end, c.settledEnd);
  EXPECT_DOUBLE_EQ(lastSpeech, c.settledEnd);
  ASSERT_EQ(segment.words.size(), qsizetype(c.settledWords.size()));
  for (size_t i = 0; i < c.settledWords.size(); ++i) {
    EXPECT_DOUBLE_EQ(segment.words[qsizetype(i)].start, c.settledWords[i].first) << "word " << i;
    EXPECT_DOUBLE_EQ(segment.words[qsizetype(i)].end, c.settledWords[i].second) << "word " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SegmentOnWords,
    testing::Values(
        // A window that opens on sixteen seconds of silence: its segment
        // starts at the window's start, its words where the speech is.
        SettleCase{"opens_on_a_long_silence", 30.0, 48.0, {{46.2, 46.5}, {46.5, 46.9}, {46.9, 47.3}}, 20.0,
                   46.2, 47.3, {{46.2, 46.5}, {46.5, 46.9}, {46.9, 47.3}}},
        // The warp spread the first word over the pause before it.
        SettleCase{"first_word_stretched_over_a_pause", 30.0, 37.0, {{30.2, 36.0}, {36.0, 36.4}}, 25.0, 35.4, 36.4,
                   {{35.4, 36.0}, {36.0, 36.4}}},
        // The first two words both stretched: they meet half way, at most
        // twice the median before the second's end.
        SettleCase{"first_two_words_stretched", 30.0, 40.0, {{30.2, 34.0}, {34.0, 38.0}}, 25.0, 36.8, 38.0,
                   {{36.8, 37.4}, {37.4, 38.0}}},
        // Without a pause before it a long first word keeps its length.
        SettleCase{"long_word_right_after_speech", 10.0, 12.0, {{10.1, 11.0}, {11.0, 11.3}}, 10.0, 10.1, 11.3,
                   {{10.1, 11.0}, {11.0, 11.3}}},
        // A word that starts well before its segment moves to the segment.
        SettleCase{"first_word_starts_well_before", 5.0, 8.0, {{3.9, 5.4}, {5.4, 7.0}}, 4.5, 5.0, 7.0,
                   {{5.0, 5.4}, {5.4, 7.0}}},
        // The last word took the window's trailing silence.
        SettleCase{"last_word_outlasts_by_far", 2.0, 6.0, {{2.0, 5.6}, {5.6, 30.0}}, 5.0, 2.0, 6.0,
                   {{2.0, 5.6}, {5.6, 6.0}}},
        SettleCase{"last_word_a_little_past", 2.0, 6.0, {{2.0, 5.6}, {5.6, 6.3}}, 5.0, 2.0, 6.3,
                   {{2.0, 5.6}, {5.6, 6.3}}}),
    [](const auto& test) { return std::string(test.param.name); });

// The published weights on a recorded prompt after 45 s of silence: the
// window holding the speech opens on some 15 s of it, and the prompt's segment
// used to start there, 15 s before anyone spoke.
TEST(SegmentOnWordsRealWeights, SpeechAfterALongSilenceStartsWhereTheVoiceDoes) {
  const QString folder = test::realWhisperBaseFolder();
  ASSERT_FALSE(folder.isEmpty());
  const std::vector<float> prompt = test::recordedPrompt(QStringLiteral("basic-pbx-ivr-main"));
  ASSERT_FALSE(prompt.empty()) << "install asterisk-core-sounds-en-g722 and ffmpeg";
  constexpr double kSilence = 45.0;
  std::vector<float> samples(static_cast<size_t>(kSilence * 16000), 0.0f);
  samples.insert(samples.end(), prompt.begin(), prompt.end());
  // Where the voice starts: the first 10 ms louder than a whisper.
  double voice = 0;
  for (size_t frame = 0; frame + 160 <= prompt.size(); frame += 160) {
    double energy = 0;
    for (size_t i = frame; i < frame + 160; ++i) energy += double(prompt[i]) * prompt[i];
    if (std::sqrt(energy / 160) > 0.01) {
      voice = kSilence + double(frame) / 16000;
      break;
    }
  }
  ASSERT_GT(voice, kSilence);
  const auto bundle = loadCheckpoint(folder);
  DecodingOptions options;
  options.language.emplace(QStringLiteral("en"));
  options.wordTimestamps = true;
  const TranscriptionResult result = transcribeSamples(*bundle, samples, options);
  // The prompt opens with "Thank you for calling"; the silence may read as
  // a word or two before it, which the meeting's filter takes out later.
  const auto opening = std::find_if(result.segments.begin(), result.segments.end(), [](const RecognizedSegment& s) {
    return s.text.contains(QStringLiteral("calling"), Qt::CaseInsensitive);
  });
  ASSERT_NE(opening, result.segments.end()) << result.text.toStdString();
  EXPECT_NEAR(opening->start, voice, 1.0) << opening->text.toStdString();
  ASSERT_FALSE(opening->words.isEmpty());
  EXPECT_DOUBLE_EQ(opening->start, opening->words.front().start);
  EXPECT_LT(opening->words.front().end - opening->words.front().start, 1.0)
      << "the first word still spans the silence: " << opening->words.front().word.toStdString();
}

// The published weights on a recorded prompt shorter than a window: the
// window ends with the audio, and its last word used to reach that end.
TEST(WordsInSegmentRealWeights, EveryWordOfARecordedPromptStaysInItsSegment) {
  const QString folder = test::realWhisperBaseFolder();
  ASSERT_FALSE(folder.isEmpty());
  const std::vector<float> samples = test::recordedPrompt(QStringLiteral("basic-pbx-ivr-main"));
  ASSERT_FALSE(samples.empty()) << "install asterisk-core-sounds-en-g722 and ffmpeg";
  const auto bundle = loadCheckpoint(folder);
  DecodingOptions options;
  options.language.emplace(QStringLiteral("en"));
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

// Each alignment head is weighed on a thread of its own: the words of a
// recorded prompt come out at the very times one thread alone gives them.
TEST(WordsInSegmentRealWeights, WordTimesAreTheSameOnOneThreadAndOnMany) {
  const QString folder = test::realWhisperBaseFolder();
  ASSERT_FALSE(folder.isEmpty());
  const std::vector<float> samples = test::recordedPrompt(QStringLiteral("demo-congrats"));
  ASSERT_FALSE(samples.empty()) << "install asterisk-core-sounds-en-g722 and ffmpeg";
  const auto bundle = loadCheckpoint(folder);
  const LogMel mel = logMelSpectrogram(samples, bundle->model.dimensions().melBins, kWindowSamples);
  const int frames = std::min(kWindowFrames, mel.frames - kWindowFrames);
  const auto audio = bundle->model.crossKeyValues(bundle->model.encode(mel.window(0, mel.frames - kWindowFrames)));
  WindowOptions options;
  for (const auto& language : bundle->tokenizer->specials().languages)
    if (language.first == QStringLiteral("en")) options.languageToken = language.second;
  const DecodedWindow decoded = decodeWindow(*bundle, audio, options);
  std::vector<int> text;
  std::vector<float> probabilities;
  for (size_t i = 0; i < decoded.tokens.size(); ++i) {
    if (decoded.tokens[i] >= bundle->tokenizer->specials().endOfText) continue;
    text.push_back(decoded.tokens[i]);
    probabilities.push_back(decoded.probabilities[i]);
  }
  const auto align = [&] { return alignWords(*bundle, audio, startSequence(*bundle, options), text, probabilities, frames); };
  const int threads = engine::workerThreads();
  engine::setWorkerThreads(1);
  const std::vector<TimedWord> alone = align();
  engine::setWorkerThreads(8);
  const std::vector<TimedWord> shared = align();
  engine::setWorkerThreads(threads);
  ASSERT_GE(alone.size(), 10u);
  ASSERT_EQ(shared.size(), alone.size());
  for (size_t i = 0; i < alone.size(); ++i) {
    EXPECT_EQ(shared[i].word, alone[i].word);
    EXPECT_EQ(shared[i].start, alone[i].start) << alone[i].word.toStdString();
    EXPECT_EQ(shared[i].end, alone[i].end) << alone[i].word.toStdString();
    EXPECT_EQ(shared[i].probability, alone[i].probability) << alone[i].word.toStdString();
  }
}

}  // namespace
}  // namespace brevio::whisper
