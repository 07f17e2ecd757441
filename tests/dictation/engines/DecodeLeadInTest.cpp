// The quiet put in front of a take that opens on its first word.
#include "dictation/engines/DecodeLeadIn.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

// A take of `quiet` samples of a faint floor (below -50 dBFS), then half a
// second of a voiced tone.
QVector<float> takeVoicedFrom(qsizetype quiet) {
  QVector<float> take(quiet, 0.001f);
  for (int i = 0; i < 8000; ++i) take << 0.3f * float(std::sin(i * 0.05));
  return take;
}

TEST(DecodeLeadIn, ATakeOpeningOnItsWordGetsQuietInFrontAndKeepsEverySample) {
  struct Case {
    qsizetype quiet;
    qsizetype added;
  };
  const Case cases[] = {
      {0, kDecodeLeadInSamples},            // the word starts with the first sample
      {1600, kDecodeLeadInSamples - 1600},  // 0.1 s of quiet tops up to 0.3 s
      {kDecodeLeadInSamples, 0},            // enough quiet already
      {16000, 0},
  };
  for (const Case& c : cases) {
    const QVector<float> take = takeVoicedFrom(c.quiet);
    const QVector<float> padded = withDecodeLeadIn(take);
    ASSERT_EQ(padded.size(), take.size() + c.added) << "quiet " << c.quiet;
    for (qsizetype i = 0; i < c.added; ++i) ASSERT_EQ(padded[i], 0.0f) << "quiet " << c.quiet << " at " << i;
    EXPECT_EQ(padded.mid(c.added), take) << "quiet " << c.quiet;
  }
}

TEST(DecodeLeadIn, ATakeWithNothingVoicedComesBackAsItIs) {
  const QVector<float> floorOnly(16000, 0.001f);
  EXPECT_EQ(withDecodeLeadIn(floorOnly), floorOnly);
  EXPECT_TRUE(withDecodeLeadIn({}).isEmpty());
}

}  // namespace
}  // namespace brevio
