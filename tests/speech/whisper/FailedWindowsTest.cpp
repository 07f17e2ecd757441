// The published Whisper base weights over audio where every temperature
// fails (speech buried under other voices, speech played backwards), decoded
// with the final pass's options: the window's text is its best attempt, and
// what the meeting keeps of it is that attempt, or nothing where the model
// doubted the speech and the voice measure heard none or the text loops.
#include "SpokenAudio.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "speech/whisper/SegmentFilter.h"
#include "speech/whisper/WhisperEngine.h"
#include "support/RealWhisperModel.h"
#include "support/TestSupport.h"
#include "support/WordErrorRate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace brevio {
namespace {

constexpr const char* kBudget =
    "The quarterly budget review is on Thursday morning, and the finance team needs the slides before noon.";
constexpr const char* kPlan = "Remember that the marketing plan needs the final numbers by the end of the week.";

std::optional<QVector<float>> spokenTwice() {
  const auto budget = test::speak(QString::fromLatin1(kBudget), 140, QStringLiteral("en-us+m3"));
  const auto plan = test::speak(QString::fromLatin1(kPlan), 140, QStringLiteral("en-gb+m1"));
  if (!budget || !plan) return std::nullopt;
  return *budget + QVector<float>(16000, 0.0f) + *plan;
}

// Two other voices, played backwards, as loud as the speaker.
std::optional<QVector<float>> underBabble() {
  std::optional<QVector<float>> speech = spokenTwice();
  const auto first = test::speak(QStringLiteral("the train was late again this morning so I missed the first half of the lecture"),
                                 170, QStringLiteral("en-us+m3"));
  const auto second = test::speak(
      QStringLiteral("could you pass me the salt and the pepper and maybe some of the bread too please"), 170,
      QStringLiteral("en-gb+f3"));
  if (!speech || !first || !second) return std::nullopt;
  for (qsizetype i = 0; i < speech->size(); ++i)
    (*speech)[i] += 0.8f * ((*first)[first->size() - 1 - i % first->size()] + (*second)[second->size() - 1 - i % second->size()]);
  return speech;
}

std::optional<QVector<float>> backwards() {
  std::optional<QVector<float>> speech = spokenTwice();
  if (speech) std::reverse(speech->begin(), speech->end());
  return speech;
}

struct Failing {
  const char* name;
  std::function<std::optional<QVector<float>>()> make;
};

class EveryTemperatureFails : public testing::TestWithParam<Failing> {};

TEST_P(EveryTemperatureFails, KeepsTheBestAttemptOrNothing) {
  const QString folder = test::realWhisperBaseFolder();
  ASSERT_FALSE(folder.isEmpty());
  const std::optional<QVector<float>> audio = GetParam().make();
  ASSERT_TRUE(audio) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  DecodingOptions options = defaultDecodingOptions();
  options.wordTimestamps = true;
  options.language = QStringLiteral("en");
  std::vector<whisper::WindowTrace> windows;
  const TranscriptionResult result = whisper::transcribeSamples(
      *whisper::loadCheckpoint(folder), std::vector<float>(audio->begin(), audio->end()), options, nullptr, &windows);
  const QVector<RecognizedSegment> kept = dropNonSpeechSegments(result.segments, std::nullopt);
  const float looping = *options.compressionRatioThreshold;
  int failed = 0;
  for (const whisper::WindowTrace& window : windows) {
    const auto fails = [&](const whisper::DecodedWindow& attempt) {
      return attempt.compressionRatio > looping || attempt.avgLogprob < *options.logProbThreshold;
    };
    if (window.skippedAsSilence || !std::all_of(window.attempts.begin(), window.attempts.end(), fails)) continue;
    ++failed;
    EXPECT_EQ(window.attempts.size(), whisper::fallbackTemperatures(options).size());
    // The best read of the attempts that do not loop, not the hottest.
    float best = -INFINITY;
    for (const whisper::DecodedWindow& attempt : window.attempts)
      if (attempt.compressionRatio <= looping) best = std::max(best, attempt.avgLogprob);
    EXPECT_FLOAT_EQ(window.decoded.avgLogprob, best) << GetParam().name << " at " << window.offset << " s";
    QString keptText;
    for (const RecognizedSegment& segment : kept)
      if (segment.avgLogprob == window.decoded.avgLogprob) keptText += segment.text;
    if (window.decoded.noSpeechProb > 0.3f) {
      // Where the model doubted the speech, only what the voice measure heard
      // voice in and does not loop is kept.
      for (const RecognizedSegment& segment : kept) {
        if (segment.avgLogprob != window.decoded.avgLogprob) continue;
        const QString cleaned = stripSpecialTokens(segment.text);
        EXPECT_EQ(segment.voiceHeard, std::optional<bool>(true)) << GetParam().name << " at " << window.offset << " s";
        EXPECT_FALSE(segment.compressionRatio > looping || isRepetitionLoop(cleaned, 3))
            << GetParam().name << " at " << window.offset << " s: " << cleaned.toStdString();
      }
    } else {
      // Its words as far as the window's cut, which the next window reads again.
      const QStringList keptWords = test::scoredWords(stripSpecialTokens(keptText));
      const QStringList attemptWords = test::scoredWords(stripSpecialTokens(window.decoded.text));
      EXPECT_FALSE(keptWords.isEmpty()) << GetParam().name << " at " << window.offset << " s";
      EXPECT_EQ(attemptWords.mid(0, keptWords.size()), keptWords) << GetParam().name << " at " << window.offset << " s";
    }
  }
  EXPECT_GE(failed, 1) << GetParam().name << ": no window failed at every temperature";
}

INSTANTIATE_TEST_SUITE_P(Audio, EveryTemperatureFails,
                         testing::Values(Failing{"speech_under_babble", underBabble}, Failing{"backwards_speech", backwards}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace brevio
