// The pure pieces of a take's decode: the input limiter, the joining of
// decoded pieces, the uncovered windows and the take checks.
#include "dictation/engines/DecodeInputLimiter.h"
#include "dictation/engines/DecodedPiece.h"
#include "dictation/engines/DictationTakeChecks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

TEST(DecodeInputLimiter, FullScaleInputPassesUnchanged) {
  const QVector<float> samples{0.2f, -1.0f, 1.0f, 0.5f};
  const LimitedDecodeInput limited = limitDecodeInput(samples);
  EXPECT_EQ(limited.samples, samples);
  EXPECT_EQ(limited.overRange, 0);
  EXPECT_FLOAT_EQ(limited.peak, 1.0f);
}

TEST(DecodeInputLimiter, OneOverRangeSampleRampsHoldsAndReleases) {
  QVector<float> samples(2000, 0.01f);
  samples[1000] = 1.5f;
  const QVector<float> gain = limiterGainCurve(samples);
  const float atPeak = 20.0f * std::log10(0.8913f / 1.5f);
  EXPECT_NEAR(gain[1000], atPeak, 1e-4);
  EXPECT_NEAR(gain[999], atPeak + 0.25f, 1e-4);    // falls 0.25 dB a sample ahead of it
  EXPECT_NEAR(gain[1240], atPeak, 1e-4);           // held for 240 samples after it
  EXPECT_NEAR(gain[1241], atPeak + 1.0f / 120, 1e-4);  // then recovers slowly
  EXPECT_FLOAT_EQ(gain[0], 0.0f);
  const LimitedDecodeInput limited = limitDecodeInput(samples);
  EXPECT_EQ(limited.overRange, 1);
  EXPECT_FLOAT_EQ(limited.peak, 1.5f);
  EXPECT_LT(std::fabs(limited.samples[1000]), 0.9f);
}

TEST(DecodedPieces, JoinsCleanPiecesInStartOrderWithoutSpecialTokens) {
  const QVector<DecodedPiece> pieces{{2.0, 3.0, QStringLiteral(" world<|endoftext|>"), false},
                                     {0.0, 1.0, QStringLiteral(" Hello"), false},
                                     {1.0, 2.0, QStringLiteral("!!!!!!!!!!!!"), true}};
  EXPECT_EQ(joinDecodedPieces(pieces), QStringLiteral("Hello world"));
}

TEST(DecodedPieces, UncoveredWindowsOfAtLeastHalfASecond) {
  using Windows = QVector<std::pair<double, double>>;
  EXPECT_EQ(uncoveredWindows({}, 3.0), (Windows{{0.0, 3.0}}));
  EXPECT_EQ(uncoveredWindows({{0.0, 1.2, {}, false}, {1.6, 4.0, {}, false}}, 4.0), Windows{});
  // An overlapped later piece opens no window; only the first half second is uncovered.
  EXPECT_EQ(uncoveredWindows({{0.5, 3.0, {}, false}, {1.0, 2.0, {}, true}}, 3.0), (Windows{{0.0, 0.5}}));
  EXPECT_EQ(uncoveredWindows({{0.0, 2.5, {}, false}}, 3.0), (Windows{{2.5, 3.0}}));
  EXPECT_EQ(uncoveredWindows({{0.0, 2.51, {}, false}}, 3.0), Windows{});
}

TEST(DictationTakeChecks, KnownSilencePhrases) {
  EXPECT_TRUE(isKnownSilencePhrase(QStringLiteral("you")));
  EXPECT_TRUE(isKnownSilencePhrase(QStringLiteral("THANK  YOU!!")));
  EXPECT_TRUE(isKnownSilencePhrase(QStringLiteral("Thanks for watching!")));
  EXPECT_FALSE(isKnownSilencePhrase(QStringLiteral("you know")));
  EXPECT_FALSE(isKnownSilencePhrase(QStringLiteral("thank you so much")));
  EXPECT_FALSE(isKnownSilencePhrase(QStringLiteral("...")));
  EXPECT_FALSE(isKnownSilencePhrase(QString()));
}

TEST(DictationTakeChecks, SecondPassWhenTheTextIsShortForTheSpeech) {
  const auto audio = [](double voiced, double seconds) {
    TakeAudioMeasure measure;
    measure.voicedSeconds = voiced;
    measure.seconds = seconds;
    return measure;
  };
  const QString chars29(29, u'a');
  const QString chars30(30, u'a');
  EXPECT_FALSE(needsSecondFinalPass({}, audio(1.9, 3), 0));
  EXPECT_TRUE(needsSecondFinalPass(QStringLiteral("  "), audio(2.0, 3), 0));
  EXPECT_FALSE(needsSecondFinalPass({}, audio(2.5, 30), 0));
  EXPECT_TRUE(needsSecondFinalPass(chars29, audio(10, 20), 0));
  EXPECT_FALSE(needsSecondFinalPass(chars30, audio(10, 20), 0));
  EXPECT_TRUE(needsSecondFinalPass(QString(200, u'a'), audio(10, 20), 1));
}

}  // namespace
}  // namespace brevio
