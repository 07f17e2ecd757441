// The logo marks: the recording mark's eye height, and the lively mark's
// blinks, glances, following of the pointer, gaze and idle beats, driven on
// the virtual clock with a scripted random source.

#include "library/LibraryFixture.h"
#include "library/logo/HeaderLogo.h"
#include "library/logo/LivelyLogo.h"
#include "library/logo/LogoMark.h"
#include "panel/BrevioModel.h"
#include "platform/core/Clock.h"
#include "ui/Theme.h"
#include "ui/UiEnvironment.h"

#include <QApplication>
#include <QMouseEvent>

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brevio {
namespace {

using namespace std::chrono_literals;

TEST(RecordingLogo, EyesGrowWithTheLevelFromSixtyToOneHundredTwentyPercent) {
  const struct {
    double level;
    double scale;
  } cases[] = {{-1, 0.6}, {std::numeric_limits<double>::quiet_NaN(), 0.6}, {0, 0.6}, {0.5, 0.9}, {1, 1.2}, {3, 1.2}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(recordingEyeScale(c.level), c.scale) << c.level;

  ScopedVirtualClock clock;
  RecordingLogo logo(0);
  logo.setLevel(1);
  clock->advance(60ms);
  EXPECT_GT(logo.shownEyes().eyeScale, 0.6);
  EXPECT_LT(logo.shownEyes().eyeScale, 1.2);
  clock->advance(60ms);
  EXPECT_DOUBLE_EQ(logo.shownEyes().eyeScale, 1.2);
}

// A lively mark on screen whose randomness and pointer the test sets.
class LivelyLogoTest : public ::testing::Test {
 protected:
  LivelyLogoTest() {
    host.resize(400, 400);
    host.show();
  }
  ~LivelyLogoTest() override { UiEnvironment::setReduceMotionEverywhere(false); }

  std::unique_ptr<LivelyLogo> make(LivelyLogo::Tempo tempo = {1, 1}, bool blinksOnHover = false,
                                   std::optional<QSizeF> gaze = std::nullopt, qint64 blinks = 0, bool shown = true) {
    auto logo = std::make_unique<LivelyLogo>([](const QWidget* w) { return Theme::secondaryLabel(w); }, tempo,
                                             blinksOnHover, gaze, blinks, shown ? &host : nullptr);
    logo->setGeometry(100, 100, 64, 58);
    logo->setRandomSource([this] { return randoms.isEmpty() ? 0.99 : randoms.takeFirst(); });
    logo->setPointerSource([this] { return pointer; });
    if (shown) logo->show();
    return logo;
  }

  QPoint middleOf(const LivelyLogo& logo) const { return logo.mapToGlobal(QPoint(32, 29)); }

  ScopedVirtualClock clock;
  QWidget host;
  QList<double> randoms;
  QPoint pointer;
};

TEST_F(LivelyLogoTest, ABlinkShutsTheEyesAndReopensThem) {
  auto logo = make({100, 100});
  logo->blink();
  clock->advance(90ms);
  EXPECT_DOUBLE_EQ(logo->shownEyes().eyeScale, 0);
  clock->advance(70ms);  // the reopening starts 0.16 s after the blink began
  clock->advance(70ms);
  EXPECT_GT(logo->shownEyes().eyeScale, 0);
  EXPECT_LT(logo->shownEyes().eyeScale, 1);
  clock->advance(70ms);
  EXPECT_DOUBLE_EQ(logo->shownEyes().eyeScale, 1);

  // The counter's first value asks for nothing; every change asks for one
  // blink, even under reduced motion.
  auto counted = make({100, 100}, false, std::nullopt, 7);
  clock->advance(100ms);
  EXPECT_DOUBLE_EQ(counted->shownEyes().eyeScale, 1);
  UiEnvironment::setReduceMotionEverywhere(true);
  counted->setBlinks(8);
  clock->advance(90ms);
  EXPECT_DOUBLE_EQ(counted->shownEyes().eyeScale, 0);
  clock->advance(300ms);
  EXPECT_DOUBLE_EQ(counted->shownEyes().eyeScale, 1);
}

TEST_F(LivelyLogoTest, FollowingThePointerTurnsTheEyesWithinTheirBoundsThenRecentres) {
  auto logo = make({100, 100});
  const QPoint middle = middleOf(*logo);
  struct Case {
    QPoint pointer;
    double dx;
    double dy;
  };
  // One unit per 40 points across and per 55 up or down, clamped at 4.2 and 2.8.
  for (const Case& c : {Case{middle + QPoint(80, 0), 2.0, 0.0}, Case{middle + QPoint(0, -110), 0.0, -2.0},
                        Case{middle + QPoint(4000, 4000), 4.2, 2.8}, Case{middle - QPoint(4000, 4000), -4.2, -2.8}}) {
    pointer = c.pointer;
    randoms = {0.0};  // the shortest following: 3 s
    logo->followPointer(3, 6);
    clock->advance(1000ms);
    EXPECT_NEAR(logo->shownEyes().eyeOffset, c.dx, 1e-9);
    EXPECT_NEAR(logo->shownEyes().eyeOffsetY, c.dy, 1e-9);
    clock->advance(2500ms);  // past the end and the 0.4 s return
    EXPECT_NEAR(logo->shownEyes().eyeOffset, 0, 1e-9);
    EXPECT_NEAR(logo->shownEyes().eyeOffsetY, 0, 1e-9);
  }

  // A mark that is not on screen spends the time, moves nothing, recentres.
  auto hidden = make({100, 100}, false, std::nullopt, 0, false);
  pointer = QPoint(5000, 5000);
  randoms = {0.0};
  hidden->followPointer(3, 6);
  clock->advance(1000ms);
  EXPECT_EQ(hidden->shownEyes().eyeOffset, 0);
}

TEST_F(LivelyLogoTest, AGazeHoldsTheEyesAndPausesTheirOwnMovements) {
  // A gaze given at creation is not looked at until it changes.
  auto logo = make({1, 1}, false, QSizeF(3, 1));
  clock->advance(100ms);
  EXPECT_EQ(logo->shownEyes().eyeOffset, 0);
  EXPECT_FALSE(logo->gazeActive());

  logo->setGaze(QSizeF(-2, 1.5));
  clock->advance(600ms);
  EXPECT_TRUE(logo->gazeActive());
  EXPECT_NEAR(logo->shownEyes().eyeOffset, -2, 1e-9);
  EXPECT_NEAR(logo->shownEyes().eyeOffsetY, 1.5, 1e-9);
  // Idle beats do nothing while it holds (a following would move the eyes).
  pointer = middleOf(*logo) + QPoint(4000, 0);
  randoms = {0.5, 0.0, 0.5, 0.0};
  clock->advance(2500ms);
  EXPECT_NEAR(logo->shownEyes().eyeOffset, -2, 1e-9);
  // Blinks still shut the eyes.
  logo->setBlinks(1);
  clock->advance(90ms);
  EXPECT_DOUBLE_EQ(logo->shownEyes().eyeScale, 0);

  logo->setGaze(std::nullopt);
  clock->advance(400ms);
  EXPECT_FALSE(logo->gazeActive());
  EXPECT_NEAR(logo->shownEyes().eyeOffset, 0, 1e-9);
  logo->setGaze(std::nullopt);  // none active: nothing happens
  EXPECT_FALSE(logo->gazeActive());
}

TEST_F(LivelyLogoTest, IdleBeatsFollowGlanceOrBlinkAndReducedMotionOnlyWaits) {
  auto logo = make({1, 1});
  pointer = middleOf(*logo) + QPoint(80, 0);
  // The first pause was drawn when it was shown. Beat one after 1 s: r = 0.1
  // follows the pointer (for 3 s: draw 0).
  randoms = {0.1, 0.0};
  clock->advance(1000ms);
  clock->advance(300ms);
  EXPECT_NEAR(logo->shownEyes().eyeOffset, 2.0, 1e-9);
  clock->advance(3200ms);  // following over and recentred
  EXPECT_NEAR(logo->shownEyes().eyeOffset, 0, 1e-9);

  // Next beat at 5 s: r = 0.7 glances; 0.0 picks 4.2 aside, 0.5 the middle
  // of -1.8…1.8 up or down, 0.0 the shortest look (0.8 s).
  randoms = {0.7, 0.0, 0.5, 0.0};
  clock->advance(1000ms);
  EXPECT_NEAR(logo->shownEyes().eyeOffset, 4.2, 1e-9);
  EXPECT_NEAR(logo->shownEyes().eyeOffsetY, 0, 1e-9);

  // Under reduced motion the beats pass without moving anything.
  clock->advance(2000ms);
  UiEnvironment::setReduceMotionEverywhere(true);
  randoms = {0.0, 0.1, 0.0, 0.0, 0.1, 0.0};
  clock->advance(3000ms);
  EXPECT_NEAR(logo->shownEyes().eyeOffset, 0, 1e-9);
  EXPECT_DOUBLE_EQ(logo->shownEyes().eyeScale, 1);

  // Hidden, the mark stops its beats.
  logo->hide();
  EXPECT_FALSE(logo->idleRunning());
  logo->show();
  EXPECT_TRUE(logo->idleRunning());
}

TEST_F(LivelyLogoTest, AClickBlinksOrFollowsOnceAndIsIgnoredWhileItRuns) {
  auto logo = make({100, 100});
  pointer = middleOf(*logo) + QPoint(-80, 0);
  randoms = {0.2, 0.0};  // blink first, then follow for 3 s
  QTest::mouseClick(logo.get(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(logo->interacting());
  clock->advance(90ms);
  EXPECT_DOUBLE_EQ(logo->shownEyes().eyeScale, 0);
  QTest::mouseClick(logo.get(), Qt::LeftButton, {}, QPoint(5, 5));  // ignored: the random queue is untouched
  clock->advance(600ms);
  EXPECT_NEAR(logo->shownEyes().eyeOffset, -2.0, 1e-9);
  clock->advance(3500ms);
  EXPECT_FALSE(logo->interacting());

  UiEnvironment::setReduceMotionEverywhere(true);
  QTest::mouseClick(logo.get(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(logo->interacting());
}

TEST(HeaderLogo, LivelyWhileIdleAndFollowsTheLevelWhileRecording) {
  ScopedVirtualClock clock;
  BrevioModel model;
  HeaderLogo logo(model);
  logo.resize(20, 18);
  logo.show();
  ASSERT_TRUE(logo.livelyLogo());
  EXPECT_FALSE(logo.recordingLogo());
  model.setLevel(0.5f);
  model.setMode(BrevioModel::Mode::Recording);
  ASSERT_TRUE(logo.recordingLogo());
  EXPECT_FALSE(logo.livelyLogo());
  EXPECT_DOUBLE_EQ(logo.recordingLogo()->shownEyes().eyeScale, 0.9);
  model.setLevel(1.0f);
  clock->advance(120ms);
  EXPECT_DOUBLE_EQ(logo.recordingLogo()->shownEyes().eyeScale, 1.2);
  EXPECT_EQ(logo.recordingLogo()->geometry(), logo.rect());
  model.setMode(BrevioModel::Mode::Idle);
  ASSERT_TRUE(logo.livelyLogo());
  EXPECT_EQ(logo.livelyLogo()->shownEyes().eyeOffset, 0);
}

}  // namespace
}  // namespace brevio
