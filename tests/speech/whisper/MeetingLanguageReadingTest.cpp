// On Whisper base's published weights: the final pass reads the meeting's
// language only when its first window cannot decide its own, and then reads
// the very text it reads with that language named before it starts. A
// meeting that opens on speech is read from the encodings its text is
// decoded from: the pass encodes no window more than the same pass with the
// language named, and reads nothing else.
#include "SpokenAudio.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "speech/whisper/SpokenLanguage.h"
#include "speech/whisper/WhisperEngine.h"
#include "support/RealWhisperModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace brevio {
namespace {

constexpr const char* kBudget =
    "The quarterly budget review is on Thursday morning, and the finance team needs the slides before noon.";
constexpr const char* kPlan = "Remember that the marketing plan needs the final numbers by the end of the week.";
constexpr const char* kTeam = "Our new designer starts on the first of March, so please make her feel welcome.";
constexpr const char* kGerman =
    "Guten Morgen zusammen. Wir sprechen heute \xC3\xBC" "ber das Budget f\xC3\xBC" "r das n\xC3\xA4" "chste Jahr. "
    "Die Verkaufszahlen sind gut, aber die Kosten sind gestiegen. Bitte schickt mir eure Unterlagen bis Freitag. "
    "Danach besprechen wir den Plan f\xC3\xBC" "r die neuen Mitarbeiter.";

QVector<float> quiet(double seconds) { return QVector<float>(qsizetype(seconds * 16000), 0.0f); }

QVector<float> whiteNoise(double seconds, float level) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> uniform(-level, level);
  QVector<float> samples(qsizetype(seconds * 16000));
  for (float& sample : samples) sample = uniform(random);
  return samples;
}

std::optional<QVector<float>> spoken(const char* text, const char* voice, int wordsPerMinute = 140) {
  return test::speak(QString::fromUtf8(text), wordsPerMinute, QString::fromLatin1(voice));
}

struct Opening {
  const char* name;
  std::function<std::optional<QVector<float>>()> make;  // the first half minute or so
  // The first window the pass reads is sure of its language (a window of
  // noise alone is not read, so the meeting's first words open the pass).
  bool decidesItsOwn;
};

struct Pass {
  TranscriptionResult result;
  size_t encodings = 0;  // windows the encoder ran on
};

class MeetingLanguageReading : public testing::TestWithParam<Opening> {
 protected:
  static void SetUpTestSuite() {
    const QString folder = test::realWhisperBaseFolder();
    if (!folder.isEmpty()) bundle = whisper::loadCheckpoint(folder);
  }
  static void TearDownTestSuite() { bundle.reset(); }

  // The final pass's options without a pin, as the engine builds them.
  static DecodingOptions passOptions() {
    DecodingOptions options = defaultDecodingOptions();
    options.wordTimestamps = true;
    options.usePrefillPrompt = true;
    options.detectLanguage = true;
    options.language.reset();
    return options;
  }

  // Starts the model's memo of encodings afresh, so that each count is of
  // one reading alone.
  static void forgetEncodings() { bundle->lastEncoding = std::make_shared<whisper::EncodedWindowMemo>(); }

  static Pass run(const QVector<float>& samples, const DecodingOptions& options) {
    forgetEncodings();
    Pass pass;
    pass.result = whisper::transcribeSamples(*bundle, std::vector<float>(samples.begin(), samples.end()), options);
    pass.encodings = bundle->lastEncoding->encodings();
    return pass;
  }

  static LanguageDetection read(const QVector<float>& samples) {
    return whisper::readLanguage(*bundle, std::vector<float>(samples.begin(), samples.end()));
  }

  static inline std::shared_ptr<whisper::WhisperBundle> bundle;
};

TEST_P(MeetingLanguageReading, ReadsTheTextOfThePassWithTheLanguageNamedFirst) {
  ASSERT_TRUE(bundle);
  const Opening& c = GetParam();
  const auto opening = c.make();
  const auto budget = spoken(kBudget, "en-us+m3");
  const auto plan = spoken(kPlan, "en-gb+m1");
  const auto team = spoken(kTeam, "en-us+m7");
  ASSERT_TRUE(opening && budget && plan && team) << "espeak-ng is missing (Debian package espeak-ng)";
  const QVector<float> samples = *opening + quiet(1) + *budget + quiet(1) + *plan + quiet(1) + *team + quiet(2);
  const TrackHandle track = trackInMemory(samples);

  // The language read before the pass and named to it: what every pass read
  // before the pass's own windows could decide.
  forgetEncodings();
  const std::optional<QString> meeting = meetingLanguage(*track, read);
  const size_t readingEncodings = bundle->lastEncoding->encodings();
  ASSERT_GT(readingEncodings, 0u);
  DecodingOptions named = passOptions();
  named.language = meeting;
  const Pass first = run(samples, named);

  int asked = 0;
  const auto once = meetingLanguageOnce(track);
  DecodingOptions unnamed = passOptions();
  unnamed.startLanguage = [&](const DecodingOptions::LanguageReader& reader) {
    ++asked;
    return once(reader);
  };
  const Pass lazy = run(samples, unnamed);

  EXPECT_EQ(asked, c.decidesItsOwn ? 0 : 1) << c.name;
  // Read when asked, the meeting's windows may be the pass's own (a first
  // window of a word and a quiet is encoded alike either way): never more.
  if (c.decidesItsOwn)
    EXPECT_EQ(lazy.encodings, first.encodings) << c.name;
  else
    EXPECT_LE(lazy.encodings, first.encodings + readingEncodings) << c.name;
  EXPECT_EQ(lazy.result.language, first.result.language) << c.name;
  ASSERT_EQ(lazy.result.segments.size(), first.result.segments.size()) << c.name << ": " << lazy.result.text.toStdString();
  for (qsizetype i = 0; i < first.result.segments.size(); ++i) {
    EXPECT_EQ(lazy.result.segments[i].text, first.result.segments[i].text) << c.name;
    EXPECT_EQ(lazy.result.segments[i].start, first.result.segments[i].start) << c.name;
    EXPECT_EQ(lazy.result.segments[i].end, first.result.segments[i].end) << c.name;
  }
  EXPECT_FALSE(first.result.text.isEmpty()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Openings, MeetingLanguageReading,
    testing::Values(Opening{"english", [] { return spoken(kTeam, "en-gb+m1"); }, true},
                    Opening{"german", [] { return spoken(kGerman, "de+m3", 130); }, true},
                    Opening{"white_noise", [] { return std::optional(whiteNoise(30, 0.08f)); }, true},
                    Opening{"a_word_then_quiet",
                            [] {
                              const auto hello = spoken("Hello.", "en-us+m3");
                              if (!hello) return hello;
                              return std::optional(*hello + quiet(28));
                            },
                            false}),
    [](const auto& test) { return std::string(test.param.name); });

// A meeting held in one language, as users have them: turns of two voices
// between pauses, a quiet of a few seconds, a closing. On the large model,
// whose reading of each window is certain of English, the pass encodes each
// window once: its parts are read for their language from the window's own
// encoding, not encoded alone.
TEST(MeetingInOneLanguageOnLarge, EncodesEachWindowOnce) {
  const QString folder = test::realWhisperLargeFolder();
  ASSERT_FALSE(folder.isEmpty());
  const std::shared_ptr<whisper::WhisperBundle> large = whisper::loadCheckpoint(folder);
  const auto budget = spoken(kBudget, "en-us+m3");
  const auto plan = spoken(kPlan, "en-gb+m1");
  const auto team = spoken(kTeam, "en-us+m3");
  const auto reply = spoken("Yes, I will send them on Wednesday.", "en-gb+m1");
  const auto closing = spoken("Thank you, bye.", "en-us+m3");
  ASSERT_TRUE(budget && plan && team && reply && closing) << "espeak-ng is missing (Debian package espeak-ng)";
  const QVector<float> samples = quiet(1) + *budget + quiet(0.8) + *plan + quiet(2.5) + *reply + quiet(1) + *team +
                                 quiet(5) + *closing + quiet(2);
  DecodingOptions options = defaultDecodingOptions();
  options.wordTimestamps = true;
  options.usePrefillPrompt = true;
  options.detectLanguage = true;
  options.language.reset();
  large->lastEncoding = std::make_shared<whisper::EncodedWindowMemo>();
  std::vector<whisper::WindowTrace> trace;
  const TranscriptionResult result = whisper::transcribeSamples(
      *large, std::vector<float>(samples.begin(), samples.end()), options, nullptr, &trace);
  EXPECT_EQ(result.language, QStringLiteral("en"));
  EXPECT_TRUE(result.text.contains(QStringLiteral("Wednesday"))) << result.text.toStdString();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(large->lastEncoding->encodings(), trace.size()) << result.text.toStdString();
}

}  // namespace
}  // namespace brevio
