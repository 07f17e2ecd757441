#include "recording/RecordingStore.h"
#include "recording/WaveformPeaks.h"

#include "RecordingTestSupport.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace brevio {
namespace {

// One second of 440 Hz at each amplitude, one after the other.
std::vector<float> steps(std::initializer_list<float> amplitudes, int rate = 16000) {
  std::vector<float> samples;
  for (const float amplitude : amplitudes)
    for (int i = 0; i < rate; ++i) samples.push_back(amplitude * float(std::sin(2 * M_PI * 440 * i / double(rate))));
  return samples;
}

TEST(WaveformPeaksTest, BarsFollowTheLoudnessOfAKnownSignal) {
  // Loudness goes as the amplitude, the bar as the square root of its share
  // of the loudest window: 0.1 of 0.4 gives 0.5, 0.025 of 0.4 gives 0.25.
  const std::vector<float> samples = steps({0.1f, 0.4f, 0.025f, 0.0f});
  const WaveformPeaks::Result result = WaveformPeaks::ofSamples(samples, 4, 16000);
  ASSERT_EQ(result.peaks.size(), 4);
  EXPECT_NEAR(result.peaks[0], 0.5, 0.01);
  EXPECT_NEAR(result.peaks[1], 1.0, 1e-9);
  EXPECT_NEAR(result.peaks[2], 0.25, 0.01);
  EXPECT_EQ(result.peaks[3], WaveformPeaks::kFloor);  // silence sits on the floor
  EXPECT_DOUBLE_EQ(result.seconds, 4.0);
}

TEST(WaveformPeaksTest, SilenceAndNothingGiveTheFloor) {
  const std::vector<float> silence(16000, 0.0f);
  const WaveformPeaks::Result quiet = WaveformPeaks::ofSamples(silence, 3, 16000);
  EXPECT_EQ(quiet.peaks, (QVector<double>{0.12, 0.12, 0.12}));
  const WaveformPeaks::Result none = WaveformPeaks::ofSamples({}, 2, 16000);
  EXPECT_EQ(none.peaks, (QVector<double>{0.12, 0.12}));
  EXPECT_EQ(none.seconds, 0);
}

TEST(WaveformPeaksTest, ATrackGivesTheBarsItsSamplesGive) {
  const std::vector<float> samples = steps({0.1f, 0.4f, 0.025f, 0.0f, 0.2f});
  const TrackHandle track = trackInMemory(QVector<float>(samples.begin(), samples.end()));
  for (const int bars : {1, 4, 7, 64})
    EXPECT_EQ(WaveformPeaks::ofTrack(*track, bars, 16000), WaveformPeaks::ofSamples(samples, bars, 16000)) << bars;
  EXPECT_EQ(WaveformPeaks::ofTrack(*emptyTrack(), 2, 16000), WaveformPeaks::ofSamples({}, 2, 16000));
}

class WaveformPeaksFileTest : public test::FreshDataFolder {};

TEST_F(WaveformPeaksFileTest, AnEncodedRecordingGivesTheSameShape) {
  const auto file = encodeRecording(steps({0.4f, 0.1f}), QStringLiteral("peaks"));
  ASSERT_TRUE(file.has_value());
  const auto result = WaveformPeaks::ofFile(*file, 2);
  ASSERT_TRUE(result.has_value());
  EXPECT_NEAR(result->seconds, 2.0, 0.1);
  ASSERT_EQ(result->peaks.size(), 2);
  EXPECT_NEAR(result->peaks[0], 1.0, 0.05);
  // The encoder softens the first window, so the quieter half reads a little high.
  EXPECT_NEAR(result->peaks[1], 0.5, 0.15);
}

}  // namespace
}  // namespace brevio
