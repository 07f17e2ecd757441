#include "dictation/DictationLog.h"
#include "dictation/SilentDictationTake.h"
#include "dictation/TakeAudioMeasure.h"
#include "dictation/engines/DictationEngine.h"

#include <gtest/gtest.h>

#include <vector>

namespace brevio {
namespace {

TEST(TakeAudioMeasure, EdgesOfTheMeasure) {
  EXPECT_EQ(measureTakeAudio({}, 16000), TakeAudioMeasure{});
  const std::vector<float> some(700, 0.5f);
  EXPECT_EQ(measureTakeAudio(some, 0), TakeAudioMeasure{});
  // Less than one 50 ms frame: only the window values.
  const TakeAudioMeasure short_ = measureTakeAudio(some, 16000);
  EXPECT_FLOAT_EQ(short_.rms, 0.5f);
  EXPECT_FLOAT_EQ(short_.peak, 0.5f);
  EXPECT_DOUBLE_EQ(short_.voicedSeconds, 0.1);
  EXPECT_EQ(short_.voicedFrames, 0);
  EXPECT_EQ(short_.longestVoicedRun, 0);
  EXPECT_FLOAT_EQ(short_.floor, 0);
  // A level exactly at the speech floor is not voiced.
  const std::vector<float> atFloor(1600, kSpeechFloor);
  EXPECT_DOUBLE_EQ(measureTakeAudio(atFloor, 16000).voicedSeconds, 0);
  // The last, short window counts like any other.
  std::vector<float> tail(16050, 0.0f);
  for (std::size_t i = 16000; i < tail.size(); ++i) tail[i] = 0.5f;
  EXPECT_NEAR(measureTakeAudio(tail, 16000).voicedSeconds, 0.1, 1e-9);
}

TEST(TakeAudioMeasure, SpeechAfterSilenceHasALongVoicedRun) {
  std::vector<float> take(32000, 0.0005f);
  for (std::size_t i = 16000; i < take.size(); ++i) take[i] = (i % 2 ? 0.2f : -0.2f);
  const TakeAudioMeasure measure = measureTakeAudio(take, 16000);
  EXPECT_TRUE(holdsSpeech(measure));
  EXPECT_GT(measure.longestVoicedRun, 30);
  EXPECT_NEAR(measure.voicedRMS, 0.2f, 1e-4);
  EXPECT_DOUBLE_EQ(measure.seconds, 2.0);
}

TEST(SilentDictationTake, TheReasonRule) {
  EXPECT_EQ(silentTakeReason(0.5, 0.1), SilentTakeReason::Quiet);
  EXPECT_EQ(silentTakeReason(0.3, 0.5), SilentTakeReason::Late);
  EXPECT_EQ(silentTakeReason(0, std::nullopt), SilentTakeReason::Dead);
  EXPECT_EQ(silentTakeReason(0.2, 0.1), SilentTakeReason::Tapped);
  EXPECT_EQ(silentTakeReasonFromName(QStringLiteral("quiet")), SilentTakeReason::Quiet);
  EXPECT_EQ(silentTakeReasonFromName(QStringLiteral("Quiet")), std::nullopt);
}

TEST(DictationDiagnostics, TextsAndTheTakePhaseLine) {
  using namespace DictationDiagnostic;
  EXPECT_EQ(dictationDiagnosticText(FinalTextEmpty{0}), QStringLiteral("final text empty (raw 0 chars)"));
  EXPECT_EQ(dictationDiagnosticText(SecondPass{0}), QStringLiteral("second final pass came back empty too"));
  EXPECT_EQ(dictationDiagnosticText(SecondPass{1}), QStringLiteral("second final pass recovered the utterance (1 chars)"));
  TakeAudioMeasure clipped;
  clipped.rms = 0.25f;
  EXPECT_FALSE(dictationDiagnosticText(DegenerateAudio{clipped}).contains(QStringLiteral("clipped")));
  clipped.rms = 0.3f;
  EXPECT_TRUE(dictationDiagnosticText(DegenerateAudio{clipped}).endsWith(QStringLiteral(" — input likely clipped")));
  EXPECT_EQ(dictationDiagnosticText(LanguageOutsideCandidates{QStringLiteral("nl"), 0.4567, {QStringLiteral("en"), QStringLiteral("de")}, QStringLiteral("de")}),
            QStringLiteral("detected nl 0.46 outside candidates [en, de] → de"));
  EXPECT_EQ(dictationDiagnosticText(SpeechWithoutText{1.25, 3.5}),
            QStringLiteral("1.2-3.5s of the take held speech and produced no text"));

  const DictationTakePhases phases{10.010, 10.030, std::nullopt, 10.330};
  const TakeStamps stamps{10.000, 10.005, 10.331, 10.332, 2.04};
  EXPECT_EQ(takePhaseLine(phases, stamps),
            QStringLiteral("take phases ms queue=5 stop=5 audio=20 lang=0 decode=300 text=1 insert=1 sum=332 total=332 "
                           "langpass=no spoken=2.0"));
}

TEST(DictationEngineError, DescriptionsSayWhatHappened) {
  EXPECT_EQ(DictationEngineError::unavailable(QStringLiteral("the model is missing")).description(),
            QStringLiteral("Dictation isn't available on this computer: the model is missing"));
  EXPECT_EQ(DictationEngineError::sessionFailed(QStringLiteral("cancelled")).description(),
            QStringLiteral("Dictation stopped: cancelled"));
  EXPECT_STREQ(DictationEngineError::noSessionRunning().what(), "No dictation session is running.");
  EXPECT_EQ(routeSummaryText(std::nullopt), QStringLiteral("unrouted/none/none/none"));
  DictationRouteSummary summary;
  summary.route = DictationRouteSummary::Route::Parakeet;
  summary.p = 0.97;
  summary.held = 2;
  summary.homeFlip = DictationRouteSummary::Engine::Parakeet;
  EXPECT_EQ(summary.analyticsText(), QStringLiteral("parakeet/p95+/1-3s/to_parakeet"));
}

}  // namespace
}  // namespace brevio
