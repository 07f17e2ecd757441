// A recording's long quiets shortened before it is read, and the way back
// onto its timeline: the voice is copied whole, a quiet keeps half of what
// is kept on either side of it, and times read from the squeezed recording
// land where they were said.
#include "platform/speech/whisper/SqueezedQuiet.h"
#include "platform/speech/whisper/LogMel.h"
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
  const QStringList names{QStringLiteral("activated"), QStringLiteral("conf-onlyperson"), QStringLiteral("vm-goodbye"),
                          QStringLiteral("hello-world")};
  // A long quiet before the first voice and after the last; between the
  // prompts one shorter than what is kept, two longer.
  const std::vector<double> quiets{0.4, 6.0, 25.0, 9.0};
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
  // with them: all the quiets together keep at most what is kept of each,
  // and the short one whole.
  const double quietLeft = seconds(squeezed.samples.size() - voice);
  EXPECT_LE(quietLeft, 0.4 + 3 * kKept + 2 * (kKept / 2) + 0.01);
  EXPECT_GE(quietLeft, 0.4);
  EXPECT_LT(squeezed.samples.size(), spoken.samples.size() / 2);
  for (size_t i = 1; i < squeezed.pieces.size(); ++i)
    EXPECT_EQ(squeezed.pieces[i].squeezedFrom, squeezed.pieces[i - 1].squeezedFrom + squeezed.pieces[i - 1].length)
        << "the pieces lie one after another";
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
}

}  // namespace
}  // namespace brevio::whisper
