// A recording's long quiets shortened before it is read, and the way back
// onto its timeline: the voice is copied whole, a long quiet keeps half of
// what is kept on either side of it (the one before a short reply stays
// whole), and times read from the squeezed recording land where they were
// said.
#include "platform/speech/whisper/SqueezedQuiet.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/WindowVoice.h"
#include "platform/whisper/RecordedSpeech.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brevio::whisper {
namespace {

struct Spoken {
  std::vector<float> samples;
  std::vector<std::pair<size_t, size_t>> prompts;  // where each starts and ends, in samples
};

size_t samplesOf(double seconds) { return static_cast<size_t>(seconds * kSampleRate); }
double seconds(size_t samples) { return static_cast<double>(samples) / kSampleRate; }

// `lead` seconds of quiet, then the prompts with the quiets after each.
Spoken promptsWithQuiets(double lead, const QStringList& names, const std::vector<double>& quiets) {
  Spoken spoken;
  spoken.samples.assign(samplesOf(lead), 0.0f);
  for (qsizetype i = 0; i < names.size(); ++i) {
    const std::vector<float> prompt = test::recordedPrompt(names[i]);
    if (prompt.empty()) return {};
    spoken.prompts.push_back({spoken.samples.size(), spoken.samples.size() + prompt.size()});
    spoken.samples.insert(spoken.samples.end(), prompt.begin(), prompt.end());
    spoken.samples.insert(spoken.samples.end(), samplesOf(quiets[static_cast<size_t>(i)]), 0.0f);
  }
  return spoken;
}

// The squeezed recording's copy of [from, to) of the original, or none when
// the run is not copied whole into one piece.
std::optional<size_t> squeezedAt(const SqueezedQuiet& squeezed, size_t from, size_t to) {
  for (const SqueezedQuiet::Piece& piece : squeezed.pieces)
    if (piece.originalFrom <= from && to <= piece.originalFrom + piece.length)
      return piece.squeezedFrom + (from - piece.originalFrom);
  return std::nullopt;
}

TEST(SqueezeQuiet, LongQuietsShrinkToWhatIsKeptAndEveryPromptIsCopiedWhole) {
  const QStringList names{QStringLiteral("conf-onlyperson"), QStringLiteral("vm-intro"), QStringLiteral("vm-goodbye"),
                          QStringLiteral("demo-thanks")};
  // A long quiet before the first voice and after the last; between the
  // prompts one shorter than twice what is kept, one before a short reply
  // ("Goodbye."), one longer before a sentence.
  const std::vector<double> quiets{1.5, 6.0, 25.0, 9.0};
  const Spoken spoken = promptsWithQuiets(12.0, names, quiets);
  ASSERT_FALSE(spoken.samples.empty()) << "ffmpeg or asterisk-core-sounds-en-g722 is missing";
  constexpr double kKept = 1.0;
  const SqueezedQuiet squeezed = squeezeQuiet(spoken.samples, kKept);

  size_t voice = 0;
  for (const auto& [from, to] : spoken.prompts) {
    const std::optional<size_t> at = squeezedAt(squeezed, from, to);
    ASSERT_TRUE(at) << "the prompt at " << seconds(from) << " s is copied whole";
    EXPECT_TRUE(std::equal(spoken.samples.begin() + static_cast<long>(from), spoken.samples.begin() + static_cast<long>(to),
                           squeezed.samples.begin() + static_cast<long>(*at)));
    EXPECT_NEAR(squeezed.originalSeconds(seconds(*at)), seconds(from), 1e-6) << "and its time maps back to where it was said";
    voice += to - from;
  }
  // The recordings hold a breath of quiet round their words, which stays
  // with them. The quiets before the first prompt, after the last and before
  // the short reply stay whole, and so does the short one; the long one
  // before the sentence keeps at most what is kept.
  const double wholeQuiets = 12.0 + 1.5 + 6.0 + 9.0;
  const double quietLeft = seconds(squeezed.samples.size() - voice);
  EXPECT_LE(quietLeft, wholeQuiets + kKept + 0.01);
  EXPECT_GE(quietLeft, wholeQuiets);
  ASSERT_EQ(squeezed.pieces.size(), 2u) << "cut at the long quiet before the sentence";
  EXPECT_EQ(squeezed.pieces.front().originalFrom, 0u);
  EXPECT_EQ(squeezed.pieces.back().originalFrom + squeezed.pieces.back().length, spoken.samples.size());
  for (size_t i = 1; i < squeezed.pieces.size(); ++i)
    EXPECT_EQ(squeezed.pieces[i].squeezedFrom, squeezed.pieces[i - 1].squeezedFrom + squeezed.pieces[i - 1].length)
        << "the pieces lie one after another";
  for (const SqueezedQuiet::Piece& piece : squeezed.pieces) {
    EXPECT_LT(piece.voiceFrom, piece.voiceTo);
    EXPECT_LE(piece.voiceTo, piece.length);
  }
  // The one quiet shortened lies between the reply's copy and the sentence's.
  const std::vector<double> shortened = squeezed.shortenedQuiets();
  ASSERT_EQ(shortened.size(), 1u);
  const auto& [replyFrom, replyTo] = spoken.prompts[2];
  const auto& [sentenceFrom, sentenceTo] = spoken.prompts[3];
  EXPECT_GT(shortened.front(), seconds(*squeezedAt(squeezed, replyFrom, replyTo) + (replyTo - replyFrom)));
  EXPECT_LT(shortened.front(), seconds(*squeezedAt(squeezed, sentenceFrom, sentenceTo)));
}

TEST(SqueezeQuiet, TheRecordingsStretchesMoveOntoTheSqueezedCopyOfTheirVoice) {
  const QStringList names{QStringLiteral("conf-onlyperson"), QStringLiteral("vm-intro"), QStringLiteral("vm-goodbye"),
                          QStringLiteral("demo-thanks")};
  const Spoken spoken = promptsWithQuiets(12.0, names, {1.5, 6.0, 25.0, 9.0});
  ASSERT_FALSE(spoken.samples.empty()) << "ffmpeg or asterisk-core-sounds-en-g722 is missing";
  const std::vector<VoicedSpan> voiced = voicedStretches(spoken.samples, 0, seconds(spoken.samples.size()));
  ASSERT_GE(voiced.size(), names.size());
  const SqueezedQuiet squeezed = squeezeQuiet(spoken.samples, 1.0, voiced);
  ASSERT_GE(squeezed.pieces.size(), 2u);
  EXPECT_EQ(squeezed.samples, squeezeQuiet(spoken.samples, 1.0).samples);

  const std::vector<VoicedSpan> moved = squeezed.squeezedStretches(voiced);
  ASSERT_EQ(moved.size(), voiced.size());
  for (size_t i = 0; i < voiced.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(moved[i].end - moved[i].start, voiced[i].end - voiced[i].start, 1e-9);
    EXPECT_NEAR(squeezed.originalSeconds(moved[i].start), voiced[i].start, 1e-6);
    const size_t at = samplesOf(voiced[i].start) + samplesOf(0.1);
    EXPECT_EQ(squeezed.samples[samplesOf(moved[i].start) + samplesOf(0.1)], spoken.samples[at]);
  }
  // What the measure hears in the squeezed recording itself, but for where
  // its frames fall.
  const std::vector<VoicedSpan> measured = voicedStretches(squeezed.samples, 0, seconds(squeezed.samples.size()));
  ASSERT_EQ(measured.size(), moved.size());
  for (size_t i = 0; i < moved.size(); ++i) {
    EXPECT_NEAR(measured[i].start, moved[i].start, 0.05) << i;
    EXPECT_NEAR(measured[i].end, moved[i].end, 0.05) << i;
  }
}

TEST(SqueezeQuiet, WithoutVoiceOrWithoutAKeptLengthTheRecordingStaysWhole) {
  const std::vector<float> quiet(samplesOf(40.0), 0.0f);
  const std::vector<float> prompt = test::recordedPrompt(QStringLiteral("vm-goodbye"));
  ASSERT_FALSE(prompt.empty()) << "ffmpeg or asterisk-core-sounds-en-g722 is missing";
  std::vector<float> spoken(samplesOf(20.0), 0.0f);
  spoken.insert(spoken.end(), prompt.begin(), prompt.end());
  const struct {
    const char* what;
    const std::vector<float>& samples;
    double kept;
  } table[] = {{"silence alone", quiet, 1.0}, {"nothing to keep of a quiet", spoken, 0.0}, {"no samples", {}, 1.0}};
  for (const auto& c : table) {
    SCOPED_TRACE(c.what);
    const SqueezedQuiet squeezed = squeezeQuiet(c.samples, c.kept);
    EXPECT_EQ(squeezed.samples, c.samples);
    EXPECT_TRUE(squeezed.shortenedQuiets().empty());
    EXPECT_DOUBLE_EQ(squeezed.originalSeconds(12.5), 12.5);
  }
}

TEST(SqueezeQuiet, SegmentsAndWordsReadFromTheSqueezedRecordingLandOnTheRecordingsTimeline) {
  // Two seconds kept from 10 s of the recording, then three from 40 s.
  SqueezedQuiet squeezed;
  squeezed.samples.assign(samplesOf(5.0), 0.0f);
  squeezed.pieces = {{0, samplesOf(10.0), samplesOf(2.0)}, {samplesOf(2.0), samplesOf(40.0), samplesOf(3.0)}};
  QVector<RecognizedSegment> segments(2);
  segments[0].start = 0.5;
  segments[0].end = 3.0;
  segments[0].words = {{QStringLiteral(" one"), 0.5, 1.9}, {QStringLiteral(" two"), 2.1, 3.0}};
  segments[1].start = 3.0;
  segments[1].end = 5.0;
  squeezed.restoreTimeline(segments);
  EXPECT_DOUBLE_EQ(segments[0].start, 10.5);
  EXPECT_DOUBLE_EQ(segments[0].end, 41.0) << "a segment across a squeezed quiet spans it in the recording";
  EXPECT_NEAR(segments[0].words[0].end, 11.9, 1e-9);
  EXPECT_NEAR(segments[0].words[1].start, 40.1, 1e-9);
  EXPECT_DOUBLE_EQ(segments[1].start, 41.0);
  EXPECT_DOUBLE_EQ(segments[1].end, 43.0);
  EXPECT_DOUBLE_EQ(squeezed.originalSeconds(2.0), 40.0) << "a piece's first moment is its own";
  EXPECT_DOUBLE_EQ(squeezed.originalSeconds(2.0, true), 12.0) << "unless something ends there";
}

// The model sets a sentence's timestamps a little before its first word and
// after its last; in a squeezed recording they can fall in the quiet kept of
// the piece before, or after. Mapped as they are, a short closing said after
// a long quiet would span that whole quiet, and be taken for what came
// before it. The first word of a window takes in the quiet before it too.
TEST(SqueezeQuiet, ASegmentSpansNoTakenOutQuietThatHoldsNoneOfItsWords) {
  SqueezedQuiet squeezed;
  squeezed.samples.assign(samplesOf(5.0), 0.0f);
  squeezed.pieces = {{0, samplesOf(10.0), samplesOf(2.0), 0, samplesOf(1.5)},
                     {samplesOf(2.0), samplesOf(40.0), samplesOf(3.0), samplesOf(0.5), samplesOf(2.5)}};
  QVector<RecognizedSegment> segments(2);
  segments[0].start = 0.2;
  segments[0].end = 2.4;
  // The last word run on into the quiet kept before the next voice.
  segments[0].words = {{QStringLiteral(" before"), 0.3, 2.3}};
  segments[1].start = 1.8;
  segments[1].end = 4.9;
  // The first word read from the quiet before it, across the joint.
  segments[1].words = {{QStringLiteral(" thank"), 1.6, 2.8}, {QStringLiteral(" you"), 2.8, 3.1}};
  squeezed.restoreTimeline(segments);
  EXPECT_DOUBLE_EQ(segments[0].start, 10.2);
  EXPECT_DOUBLE_EQ(segments[0].end, 12.0) << "it ends where its last word's piece ends";
  EXPECT_DOUBLE_EQ(segments[0].words[0].end, 12.0) << "a word that reaches no voice of the next piece stays in its own";
  EXPECT_DOUBLE_EQ(segments[1].start, 40.0) << "it starts where its first word's piece starts";
  EXPECT_NEAR(segments[1].end, 42.9, 1e-9);
  EXPECT_DOUBLE_EQ(segments[1].words[0].start, 40.0) << "a word is the piece's whose voice its end reaches";
  EXPECT_NEAR(segments[1].words[0].end, 40.8, 1e-9);
}

}  // namespace
}  // namespace brevio::whisper
