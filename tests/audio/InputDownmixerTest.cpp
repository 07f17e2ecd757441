#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio/AudioStartError.h"
#include "audio/InputDownmixer.h"

namespace brevio {
namespace {

std::vector<float> stereo(long frames, float left, float right) {
  std::vector<float> samples;
  for (long i = 0; i < frames; ++i) {
    const float wave = std::sin(float(i) * 0.3f);
    samples.push_back(left * wave);
    samples.push_back(right * wave);
  }
  return samples;
}

TEST(InputDownmixer, FollowsTheLiveChannelWithACrossfade) {
  auto mixer = InputDownmixer::make(2, 48000, 12000);
  ASSERT_TRUE(mixer);
  const auto input = stereo(1440, 0.0f, 0.5f);
  const auto out = mixer->process(input.data(), 1440, 2);
  ASSERT_TRUE(out);
  // The first window (480 frames) still plays channel 0, which is silent.
  for (long i = 0; i < 480; ++i) EXPECT_EQ((*out)[static_cast<std::size_t>(i)], 0.0f);
  // The next 480 frames fade to channel 1; the last frame of the fade is channel 1 alone.
  EXPECT_NEAR((*out)[959], input[959 * 2 + 1], 1e-6);
  EXPECT_NEAR(std::fabs((*out)[700]), std::fabs(input[700 * 2 + 1]) * (221.0f / 480.0f), 1e-5);
  for (long i = 960; i < 1440; ++i)
    EXPECT_EQ((*out)[static_cast<std::size_t>(i)], input[static_cast<std::size_t>(i * 2 + 1)]);
  EXPECT_EQ(mixer->selected(), 1);
}

TEST(InputDownmixer, SwitchTable) {
  struct Case {
    const char* name;
    float left;
    float right;
    int selected;
  };
  const Case cases[] = {
      {"equally loud: channel 0 stays", 0.5f, 0.5f, 0},
      {"all silent never switches", 0.0f, 0.0f, 0},
      {"quiet left, loud right", 0.001f, 0.5f, 1},
  };
  for (const auto& c : cases) {
    auto mixer = InputDownmixer::make(2, 48000, 12000);
    const auto input = stereo(4800, c.left, c.right);
    ASSERT_TRUE(mixer->process(input.data(), 4800, 2)) << c.name;
    EXPECT_EQ(mixer->selected(), c.selected) << c.name;
  }
}

TEST(InputDownmixer, SwitchesBackOnlyOnAMoreThanTwofoldLead) {
  auto mixer = InputDownmixer::make(2, 48000, 48000);
  auto toRight = stereo(4800, 0.01f, 0.5f);
  mixer->process(toRight.data(), 4800, 2);
  ASSERT_EQ(mixer->selected(), 1);
  // Left at 1.3x the amplitude (1.69x the energy) is not enough.
  auto slightly = stereo(48000, 0.65f, 0.5f);
  mixer->process(slightly.data(), 48000, 2);
  EXPECT_EQ(mixer->selected(), 1);
  auto clearly = stereo(48000, 1.0f, 0.5f);
  mixer->process(clearly.data(), 48000, 2);
  EXPECT_EQ(mixer->selected(), 0);
}

TEST(InputDownmixer, NaNInTheSelectedChannelCutsOverWithoutCrossfade) {
  auto mixer = InputDownmixer::make(2, 48000, 12000);
  auto warm = stereo(960, 0.5f, 0.2f);
  mixer->process(warm.data(), 960, 2);
  ASSERT_EQ(mixer->selected(), 0);
  std::vector<float> broken = stereo(960, 0.5f, 0.2f);
  broken[0] = std::numeric_limits<float>::quiet_NaN();
  const auto out = mixer->process(broken.data(), 960, 2);
  ASSERT_TRUE(out);
  EXPECT_EQ((*out)[0], 0.0f);  // a NaN output sample is written as 0
  EXPECT_EQ(mixer->selected(), 1);
  EXPECT_FALSE(mixer->isCrossfading());
}

TEST(InputDownmixer, RejectsWhatItCannotFold) {
  EXPECT_FALSE(InputDownmixer::make(0, 48000, 10));
  EXPECT_FALSE(InputDownmixer::make(2, 0, 10));
  auto mixer = InputDownmixer::make(2, 48000, 100);
  const std::vector<float> three(9, 0.1f);
  EXPECT_FALSE(mixer->process(three.data(), 3, 3));  // wrong channel count
  EXPECT_FALSE(mixer->process(three.data(), 0, 2));  // no frames
  const std::vector<float> mono{0.1f, 0.2f};
  const auto passed = mixer->process(mono.data(), 2, 1);
  ASSERT_TRUE(passed);
  EXPECT_EQ(std::vector<float>(passed->begin(), passed->end()), mono);
}

TEST(StartRetryDelays, Table) {
  struct Case {
    double total;
    double step;
    std::vector<double> delays;
  };
  const Case cases[] = {
      {3, 0.25, {0.25, 0.5, 0.75, 1.0}},
      {0.9, 0.25, {0.25, 0.5}},
      {0.25, 0.25, {0.25}},
      {0, 1, {}},
      {1, 0, {}},
      {0.2, 0.25, {}},
      {std::numeric_limits<double>::quiet_NaN(), 0.25, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(startRetryDelays(c.total, c.step), c.delays) << c.total << " / " << c.step;
}

TEST(AudioStartError, CondensesToOneCleanLine) {
  EXPECT_EQ(AudioStartError::condensed(QStringLiteral("  Team\n\tA  <ops> ")), QStringLiteral("Team A (ops)"));
  const AudioStartError error(QStringLiteral("Shown."), QStringLiteral("logged"), true);
  EXPECT_STREQ(error.what(), "Shown.");
  EXPECT_TRUE(error.isTransient());
}

}  // namespace
}  // namespace brevio
