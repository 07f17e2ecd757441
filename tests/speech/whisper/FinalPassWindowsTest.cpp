#include "speech/whisper/FinalPassWindows.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

constexpr qsizetype kRate = 16000;

// Speech at 0.3 everywhere except one quiet tenth of a second at `quietAt`.
QVector<float> speechWithPauseAt(qsizetype samples, qsizetype quietAt) {
  QVector<float> out(samples, 0.3f);
  for (qsizetype i = quietAt; i < quietAt + kRate / 10 && i < samples; ++i) out[i] = 0.0f;
  return out;
}

TEST(FinalPassWindows, ATrackOfUpToAWindowAndAMinuteIsOneWindow) {
  EXPECT_TRUE(finalPassWindows(*emptyTrack()).isEmpty());
  const qsizetype longest = kFinalPassWindowSamples + 60 * kRate;
  EXPECT_EQ(finalPassWindows(*trackInMemory(QVector<float>(longest, 0.3f))), (QVector<SampleRange>{{0, longest}}));
}

TEST(FinalPassWindows, LongTracksAreCutInTheirPausesAndCoveredWithoutGapOrOverlap) {
  const qsizetype window = 60 * kRate;
  // A pause 4 s before the first nominal end; elsewhere speech throughout.
  const qsizetype pause = window - 4 * kRate;
  const QVector<float> samples = speechWithPauseAt(5 * window + 12345, pause);
  const QVector<SampleRange> windows = finalPassWindows(*trackInMemory(samples), window);
  ASSERT_GE(windows.size(), 4);
  EXPECT_EQ(windows.front().first, 0);
  EXPECT_EQ(windows.front().second, pause + kRate / 20) << "cut in the middle of the pause";
  for (qsizetype i = 1; i < windows.size(); ++i) {
    EXPECT_EQ(windows[i].first, windows[i - 1].second);
    EXPECT_LE(windows[i].second - windows[i].first, window + 60 * kRate);
  }
  EXPECT_EQ(windows.back().second, samples.size());
}

TEST(FinalPassWindows, ResultsMoveOntoTheRecordingsTimeline) {
  RecognizedSegment segment;
  segment.start = 1;
  segment.end = 2;
  segment.words = {{QStringLiteral(" hi"), 1.0, 1.5, 0.9f}};
  QVector<TranscriptionResult> results{{QStringLiteral(" hi"), {segment}, QStringLiteral("en"), {}, 3.0f}};
  shiftResults(results, 300);
  EXPECT_EQ(results[0].segments[0].start, 301);
  EXPECT_EQ(results[0].segments[0].end, 302);
  EXPECT_EQ(results[0].segments[0].words[0].start, 301);
  EXPECT_EQ(results[0].segments[0].words[0].end, 301.5);
  EXPECT_EQ(results[0].seekTime, 303.0f);
}

}  // namespace
}  // namespace brevio
