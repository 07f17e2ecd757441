#include "AnnounceFixture.h"

#include "onboarding/announce/WhatsNewPillStage.h"

#include <cmath>

namespace brevio::test {

namespace {

TEST(WhatsNewPillStage, SyntheticVoiceFrames) {
  struct Case {
    double at;
    float level;
    std::optional<float> pitch;
    float hiss;
  };
  const QList<Case> cases = {
      {0.0, 0.12f, std::nullopt, 0},                                    // silence before the first phrase
      {0.3, 0.45f, float(0.6 + 0.05 * std::sin(3.3)), 0},               // phrase start, envelope 0
      {0.315, 0.65f, float(0.6 - 0.25 * 0.015 / 2.1 + 0.05 * std::sin(11 * 0.315)), 0},  // half-way up the rise
      {4.7, float(0.45 + 0.4 * std::exp(-(std::fmod(1.7, 0.19) - 0.03) / 0.12)), std::nullopt, 0.9f},  // hiss
      {2.5, 0.12f, std::nullopt, 0},
      {5.5, 0.12f, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const VoiceFrame frame = WhatsNewLivePill::syntheticFrame(c.at);
    EXPECT_DOUBLE_EQ(frame.at, c.at);
    EXPECT_NEAR(frame.level, c.level, 1e-5) << c.at;
    EXPECT_EQ(frame.pitch.has_value(), c.pitch.has_value()) << c.at;
    if (frame.pitch && c.pitch) {
      EXPECT_NEAR(*frame.pitch, *c.pitch, 1e-5) << c.at;
    }
    EXPECT_FLOAT_EQ(frame.hiss, c.hiss) << c.at;
  }
  EXPECT_NEAR(*WhatsNewLivePill::syntheticFrame(0.3).pitch, 0.592, 0.001);
  // The voice repeats every six seconds; only the running time differs.
  const VoiceFrame early = WhatsNewLivePill::syntheticFrame(0.5);
  const VoiceFrame late = WhatsNewLivePill::syntheticFrame(6.5);
  EXPECT_NEAR(early.level, 0.583, 0.001);
  EXPECT_NEAR(*early.pitch, 0.541, 0.001);
  EXPECT_NEAR(late.level, early.level, 1e-5);
  EXPECT_NEAR(*late.pitch, *early.pitch, 1e-4);
  EXPECT_DOUBLE_EQ(late.at, 6.5);
}

TEST(WhatsNewPillStage, FeedsTenFramesEveryTenthOfASecondOnTheClock) {
  ScopedVirtualClock clock;
  WhatsNewLivePill pill(false, WhatsNewLivePill::stageScale, std::nullopt);
  pill.setAttribute(Qt::WA_DontShowOnScreen);
  pill.show();
  EXPECT_EQ(pill.state().voiceFrames.size(), 10u);
  EXPECT_TRUE(pill.state().onScreen);
  for (int tick = 2; tick <= 10; ++tick) {
    clock->advance(Milliseconds(100));
    const size_t expected = std::min<size_t>(size_t(tick) * 10, 64);
    EXPECT_EQ(pill.state().voiceFrames.size(), expected) << tick;
  }
  const auto& frames = pill.state().voiceFrames;
  EXPECT_NEAR(frames.back().at, 0.99, 1e-6);
  EXPECT_NEAR(frames.front().at, 0.36, 1e-6);
  // The level is the loudest of the last batch: 0.9 .. 0.99.
  float loudest = 0;
  for (int i = 0; i < 10; ++i) loudest = std::max(loudest, WhatsNewLivePill::syntheticFrame(0.9 + 0.01 * i).level);
  EXPECT_NEAR(pill.state().level, loudest, 1e-5);
  // Going away stops the feeding.
  pill.hide();
  clock->advance(Milliseconds(500));
  EXPECT_NEAR(pill.state().voiceFrames.back().at, 0.99, 1e-6);
}

TEST(WhatsNewPillStage, StillPillsHoldOneLevelForever) {
  ScopedVirtualClock clock;
  struct Case {
    bool reduceMotion;
    std::optional<float> forced;
    float level;
  };
  for (const Case& c : QList<Case>{{true, std::nullopt, 0.6f}, {false, 0.3f, 0.3f}, {true, 0.3f, 0.3f}}) {
    WhatsNewPillStage stage(c.reduceMotion, c.forced);
    stage.setAttribute(Qt::WA_DontShowOnScreen);
    stage.resize(476, 320);
    stage.show();
    clock->advance(Milliseconds(1000));
    const DictationHUDState& state = stage.pill()->state();
    EXPECT_TRUE(stage.pill()->still());
    EXPECT_FLOAT_EQ(state.level, c.level);
    EXPECT_TRUE(state.voiceFrames.empty());
    EXPECT_GT(state.levelAt.date().year(), 4000);
  }
}

TEST(WhatsNewPillStage, TurningStillOnAndOffRestartsTheVoiceAndKeepsTheFrames) {
  ScopedVirtualClock clock;
  WhatsNewLivePill pill(false, 3.4, std::nullopt);
  pill.setAttribute(Qt::WA_DontShowOnScreen);
  pill.show();
  clock->advance(Milliseconds(200));
  ASSERT_EQ(pill.state().voiceFrames.size(), 30u);
  pill.setStill(true);
  EXPECT_FLOAT_EQ(pill.state().level, 0.6f);
  clock->advance(Milliseconds(500));
  EXPECT_EQ(pill.state().voiceFrames.size(), 30u);
  pill.setStill(false);
  EXPECT_EQ(pill.state().voiceFrames.size(), 40u);
  EXPECT_NEAR(pill.state().voiceFrames.back().at, 0.09, 1e-9);
  EXPECT_NEAR(pill.state().voiceFrames[30].at, 0.0, 1e-9);
}

}  // namespace

}  // namespace brevio::test
