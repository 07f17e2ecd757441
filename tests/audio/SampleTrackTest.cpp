#include "audio/SampleTrack.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using brevio::SampleTrack;
constexpr std::size_t kBlock = SampleTrack::kBlockSamples;

std::vector<float> ramp(std::size_t count, float start = 0) {
  std::vector<float> samples(count);
  std::iota(samples.begin(), samples.end(), start);
  return samples;
}

TEST(SampleTrack, AppendsAcrossBlockEdgesInAnySizes) {
  struct Case {
    std::vector<std::size_t> chunks;
  };
  const std::vector<Case> cases = {
      {{1}},
      {{kBlock}},
      {{kBlock - 1, 2}},
      {{kBlock + 1}},
      {{3 * kBlock + 17}},
      {{800, 800, kBlock, 5, 2 * kBlock}},
  };
  for (const Case& c : cases) {
    SampleTrack track;
    std::vector<float> expected;
    for (std::size_t n : c.chunks) {
      const auto chunk = ramp(n, static_cast<float>(expected.size()));
      track.append(chunk);
      expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
    ASSERT_EQ(track.size(), expected.size());
    EXPECT_TRUE(track == expected);
    EXPECT_EQ(track.toVector(), expected);
    EXPECT_EQ(track.back(), expected.back());
    // Memory is the audio rounded up to one block, never a doubled reserve.
    EXPECT_EQ(track.reservedBytes(), (expected.size() + kBlock - 1) / kBlock * kBlock * sizeof(float));
  }
}

TEST(SampleTrack, ReadsAnyStretchClampedToTheTrack) {
  SampleTrack track(ramp(2 * kBlock + 10));
  EXPECT_EQ(track.copy(kBlock - 2, kBlock + 3), ramp(5, static_cast<float>(kBlock - 2)));
  EXPECT_EQ(track.copy(2 * kBlock + 8, 5 * kBlock), ramp(2, static_cast<float>(2 * kBlock + 8)));
  EXPECT_TRUE(track.copy(7, 7).empty());
  EXPECT_TRUE(track.copy(3 * kBlock, 4 * kBlock).empty());
}

TEST(SampleTrack, ACopyKeepsWhatItHeldWhileEitherSideGrows) {
  SampleTrack original(ramp(kBlock + 100));
  const SampleTrack snapshot = original;
  original.append(std::vector<float>(50, -1.0f));
  EXPECT_EQ(snapshot.size(), kBlock + 100);
  EXPECT_TRUE(snapshot == ramp(kBlock + 100));

  SampleTrack grown = snapshot;
  grown.append(std::vector<float>(10, 7.0f));
  EXPECT_EQ(original[kBlock + 100], -1.0f);  // the copy's samples never land in the original
  EXPECT_EQ(grown[kBlock + 100], 7.0f);
  EXPECT_EQ(grown[kBlock + 99], static_cast<float>(kBlock + 99));
}

TEST(SampleTrack, ClearingStartsAgainWithoutTouchingCopies) {
  SampleTrack track(ramp(300));
  const SampleTrack kept = track;
  track.clear();
  EXPECT_TRUE(track.empty());
  EXPECT_EQ(track.reservedBytes(), 0u);
  track.append(ramp(3, 100));
  EXPECT_TRUE(track == ramp(3, 100));
  EXPECT_TRUE(kept == ramp(300));
}

}  // namespace
