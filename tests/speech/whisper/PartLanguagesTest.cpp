// On Whisper base's published weights: a meeting in which nobody changes
// language costs the final pass no encoder run for its parts' languages. Its
// windows are read for their language whole and each part between pauses
// over its stretch of the window's own encoding, so the pass encodes as many
// windows as the same pass with the language named, and reads the same text.
#include "RecognitionCases.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "speech/whisper/WhisperEngine.h"
#include "support/RealWhisperModel.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

struct Pass {
  TranscriptionResult result;
  size_t encodings = 0;  // windows the encoder ran on
};

// The final pass's options, as the engine builds them: the language read
// window by window unless `language` names it.
DecodingOptions passOptions(const std::optional<QString>& language) {
  DecodingOptions options = defaultDecodingOptions();
  options.wordTimestamps = true;
  options.usePrefillPrompt = true;
  options.detectLanguage = !language;
  options.language = language;
  return options;
}

Pass run(whisper::WhisperBundle& bundle, const QVector<float>& samples, const DecodingOptions& options) {
  bundle.lastEncoding = std::make_shared<whisper::EncodedWindowMemo>();  // each count of one pass alone
  Pass pass;
  pass.result = whisper::transcribeSamples(bundle, std::vector<float>(samples.begin(), samples.end()), options);
  pass.encodings = bundle.lastEncoding->encodings();
  return pass;
}

// Reads `samples` with the language named and with it read: the reading
// costs no encoder pass the named one does not, and reads the same text.
Pass expectNoPassBeyondTheNamedOne(whisper::WhisperBundle& bundle, const QVector<float>& samples) {
  const Pass named = run(bundle, samples, passOptions(QStringLiteral("en")));
  const Pass read = run(bundle, samples, passOptions(std::nullopt));
  EXPECT_EQ(read.result.language, QStringLiteral("en"));
  EXPECT_EQ(read.encodings, named.encodings) << "the parts cost " << read.encodings - named.encodings
                                             << " encoder passes: " << read.result.text.toStdString();
  EXPECT_EQ(read.result.text, named.result.text);
  return read;
}

// Four speakers taking turns in English, each pause a part's end, over two
// windows: the base model's readings of these windows are below certain
// (0.8 to 0.97), which says nothing of another language in them.
TEST(PartLanguages, AMeetingInOneLanguageCostsNoEncoderPassForItsParts) {
  const QString folder = test::realWhisperBaseFolder();
  ASSERT_FALSE(folder.isEmpty());
  const auto budget = test::spoken(test::kBudget, "en-us+m3");
  const auto plan = test::spoken(test::kPlan, "en-gb+m1");
  const auto team = test::spoken(test::kTeam, "en-us+m7");
  const auto customer = test::spoken(test::kCustomer, "en-gb+f3");
  const auto office = test::spoken(test::kOffice, "en-us+f2");
  ASSERT_TRUE(budget && plan && team && customer && office) << "espeak-ng is missing (Debian package espeak-ng)";
  const QVector<float> samples = *budget + test::quiet(1) + *plan + test::quiet(1.5) + *team + test::quiet(1) +
                                 *customer + test::quiet(3) + *office + test::quiet(2);
  ASSERT_GT(samples.size(), 30 * 16000) << "the meeting fills more than one window";
  const std::shared_ptr<whisper::WhisperBundle> bundle = whisper::loadCheckpoint(folder);

  expectNoPassBeyondTheNamedOne(*bundle, samples);
}

// A goodbye after a long quiet reads unsure of its language over its
// stretch of base's encoding ("en 0.45, ja 0.14"), as a sentence of another
// language would; the window decoded in English reads it as English words,
// so it costs no encoder pass of its own either.
TEST(PartLanguages, AReplyTheEncodingIsUnsureOfCostsNoEncoderPassWhereItsTextIsInTheWindowsLanguage) {
  const QString folder = test::realWhisperBaseFolder();
  ASSERT_FALSE(folder.isEmpty());
  const auto budget = test::spoken(test::kBudget, "en-us+m3");
  const auto plan = test::spoken(test::kPlan, "en-gb+m1");
  const auto team = test::spoken(test::kTeam, "en-us+m7");
  const auto bye = test::spoken("Thanks, bye everyone.", "en-us+f2");
  ASSERT_TRUE(budget && plan && team && bye) << "espeak-ng is missing (Debian package espeak-ng)";
  const QVector<float> samples =
      *budget + test::quiet(1) + *plan + test::quiet(4) + *bye + test::quiet(1.5) + *team + test::quiet(2);
  const std::shared_ptr<whisper::WhisperBundle> bundle = whisper::loadCheckpoint(folder);

  expectNoPassBeyondTheNamedOne(*bundle, samples);
}

// A goodbye after a long quiet near the window's end, which the window's
// decode ends before: no text lies over it ("Thanks, bye everyone." over
// 2.07 s of voice reads "en 0.69, ja 0.07" over its stretch of base's
// encoding), and the next window, which starts at the last word's end,
// reads it. Nothing shows another language there, so it costs no encoder
// pass of its own.
TEST(PartLanguages, AGoodbyeTheWindowsTextEndsBeforeCostsNoEncoderPassWhereNothingShowsAnotherLanguage) {
  const QString folder = test::realWhisperBaseFolder();
  ASSERT_FALSE(folder.isEmpty());
  const auto budget = test::spoken(test::kBudget, "en-us+m3");
  const auto plan = test::spoken(test::kPlan, "en-gb+m1");
  const auto team = test::spoken(test::kTeam, "en-us+m7");
  const auto bye = test::spoken("Thanks, bye everyone.", "en-us+f2");
  ASSERT_TRUE(budget && plan && team && bye) << "espeak-ng is missing (Debian package espeak-ng)";
  const QVector<float> samples =
      *budget + test::quiet(1) + *plan + test::quiet(1) + *team + test::quiet(8) + *bye + test::quiet(1.5);
  const std::shared_ptr<whisper::WhisperBundle> bundle = whisper::loadCheckpoint(folder);

  const Pass read = expectNoPassBeyondTheNamedOne(*bundle, samples);
  EXPECT_TRUE(read.result.text.contains(QStringLiteral("bye"), Qt::CaseInsensitive)) << read.result.text.toStdString();
}

}  // namespace
}  // namespace brevio
