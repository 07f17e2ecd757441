#include "dictation/pill/PillDriver.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

using Phase = DictationHUDState::Phase;

struct CommandCase {
  bool onScreen;
  Phase phase;
  bool showsCopy;
  std::optional<QString> message;
  PillCommand expected;
};

TEST(PillPresentation, TheStateGivesItsCommand) {
  const QString text = QStringLiteral("Copied");
  const CommandCase cases[] = {
      {false, Phase::listening, true, text, {PillPose::absent, text, false}},
      {false, Phase::held, false, std::nullopt, {PillPose::absent, std::nullopt, false}},
      {true, Phase::listening, true, text, {PillPose::listening, std::nullopt, false}},
      {true, Phase::latched, false, text, {PillPose::latched, std::nullopt, false}},
      {true, Phase::inserting, true, std::nullopt, {PillPose::processing, std::nullopt, false}},
      {true, Phase::held, true, text, {PillPose::preview, text, true}},
      {true, Phase::held, false, text, {PillPose::error, text, false}},
      {true, Phase::held, false, std::nullopt, {PillPose::error, std::nullopt, false}},
  };
  for (const CommandCase& c : cases) {
    DictationHUDState state;
    state.onScreen = c.onScreen;
    state.displayedPhase = c.phase;
    state.showsCopy = c.showsCopy;
    state.message = c.message;
    EXPECT_EQ(pillCommand(state), c.expected) << pillPoseName(c.expected.pose).toStdString();
  }
}

TEST(PillDriver, TimeStepsAreCappedAndNeverBackwards) {
  DictationHUDState state;
  state.onScreen = true;
  PillDriver driver;
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'000'000, Qt::UTC);
  EXPECT_EQ(driver.step(start, state).clock, 0);
  EXPECT_NEAR(driver.step(start.addSecs(2), state).clock, 0.1, 1e-9);
  EXPECT_NEAR(driver.step(start.addSecs(1), state).clock, 0.1, 1e-9);
}

TEST(PillDriver, AStillPictureShowsItsLevelClampedAndIgnoresVoiceFrames) {
  const struct {
    float level;
    double shown;
  } cases[] = {{1.7f, 1}, {-0.2f, 0}, {std::nanf(""), 1}, {0.4f, 0.4f}};
  for (const auto& c : cases) {
    DictationHUDState state;
    state.onScreen = true;
    state.level = c.level;
    state.levelAt = DictationHUDState::stillPicture();
    state.voiceFrames = {{0.0, 0.9f, std::nullopt, 0}, {0.2, 0.9f, std::nullopt, 0}};
    PillDriver driver;
    driver.step(QDateTime::currentDateTimeUtc(), state);
    ASSERT_TRUE(driver.engine()->stillLevel);
    EXPECT_NEAR(*driver.engine()->stillLevel, c.shown, 1e-6);
    EXPECT_NEAR(driver.engine()->voice.level, c.shown, 1e-6);
  }
}

TEST(PillDriver, TheMessageIsMeasuredOnlyWhenItChangesAndStaysWhileLeaving) {
  DictationHUDState state;
  state.onScreen = true;
  state.displayedPhase = Phase::held;
  state.showsCopy = false;
  state.message = QStringLiteral("No audio from USB Mic");
  PillDriver driver;
  QDateTime now = QDateTime::currentDateTimeUtc();
  const PillFrame held = driver.step(now, state);
  EXPECT_EQ(driver.engine()->pose(), PillPose::error);
  EXPECT_EQ(held.message, state.message);
  state.onScreen = false;
  state.message.reset();
  now = now.addMSecs(16);
  const PillFrame leaving = driver.step(now, state);
  EXPECT_EQ(driver.engine()->pose(), PillPose::absent);
  EXPECT_EQ(leaving.message, QStringLiteral("No audio from USB Mic"));
}

TEST(PillState, EqualWritesAreSilentButCallbacksAndLayoutAlwaysTell) {
  DictationHUDState state;
  int changes = 0, layouts = 0;
  QObject::connect(&state, &DictationHUDState::changed, [&changes] { ++changes; });
  state.layoutChanged = [&layouts](std::optional<QSizeF> size) {
    EXPECT_FALSE(size);
    ++layouts;
  };
  state.setLevel(0.5f);
  const int afterFirst = changes;
  const QDateTime firstAt = state.levelAt;
  state.setLevel(0.5f);
  EXPECT_GE(state.levelAt, firstAt);
  state.setMessage(std::nullopt);
  EXPECT_EQ(layouts, 1);
  state.setOnCopy(nullptr);
  EXPECT_GT(changes, afterFirst);
  std::vector<VoiceFrame> sixty(60), ten(10);
  for (int i = 0; i < 60; ++i) sixty[i].at = i;
  for (int i = 0; i < 10; ++i) ten[i].at = 60 + i;
  state.appendFrames(sixty);
  state.appendFrames(ten);
  ASSERT_EQ(state.voiceFrames.size(), 64u);
  EXPECT_EQ(state.voiceFrames.front().at, 6);
  state.appendFrames({});
  EXPECT_EQ(state.voiceFrames.size(), 64u);
}

}  // namespace
}  // namespace brevio
