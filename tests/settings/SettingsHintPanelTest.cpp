#include "settings/SettingsHintPanel.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(SettingsHint, TheCardSitsRightOfTheWindowElseLeftAndStaysOnScreen) {
  const QRect screen(0, 0, 1440, 900);
  EXPECT_EQ(hintCardPlacement(QRect(100, 100, 600, 500), screen), (HintCardPlacement{QPoint(708, 152), false}));
  // The window fills the right side: the card goes left of it.
  EXPECT_EQ(hintCardPlacement(QRect(800, 100, 640, 500), screen), (HintCardPlacement{QPoint(532, 152), true}));
  // No room either side, and low on the screen: kept inside.
  EXPECT_EQ(hintCardPlacement(QRect(0, 800, 1440, 100), screen), (HintCardPlacement{QPoint(0, 735), true}));
}

TEST(SettingsHint, TheScreenHoldsTheCentreElseTheLargestOverlap) {
  const QList<QRect> screens = {QRect(0, 0, 1000, 800), QRect(1000, 0, 1000, 800)};
  EXPECT_EQ(screenForWindow(QRect(900, 100, 400, 300), screens), screens[1]);
  EXPECT_EQ(screenForWindow(QRect(-300, 100, 500, 300), screens), screens[0]);
  EXPECT_EQ(screenForWindow(QRect(0, 0, 10, 10), {}), std::nullopt);
}

class SettingsHintFollow : public ::testing::Test {
 protected:
  SettingsHintFollow() {
    Clock::overrideShared(&clock);
    panel.windowSource = [this] { return window; };
    panel.grantedSource = [this] { return granted; };
    panel.screensSource = [] { return QList<QRect>{QRect(0, 0, 1440, 900)}; };
  }
  ~SettingsHintFollow() override {
    panel.dismiss();
    Clock::overrideShared(nullptr);
  }
  VirtualClock clock;
  SettingsHintPanel panel;
  std::optional<QRect> window = QRect(100, 100, 600, 500);
  bool granted = false;
};

TEST_F(SettingsHintFollow, ShowsOnceTheWindowStaysPutAndFollowsIt) {
  panel.scheduleShow([] { return true; });
  clock.advance(Milliseconds(300));
  EXPECT_EQ(panel.card(), nullptr);  // first sight: remembered only
  clock.advance(Milliseconds(250));
  ASSERT_NE(panel.card(), nullptr);
  EXPECT_EQ(panel.card()->pos(), QPoint(708 - 41, 152 - 41));
  window = QRect(150, 120, 600, 500);
  clock.advance(Milliseconds(250));
  EXPECT_EQ(panel.card()->pos(), QPoint(758 - 41, 172 - 41));
  granted = true;
  clock.advance(Milliseconds(250));
  EXPECT_EQ(panel.card(), nullptr);
  EXPECT_TRUE(panel.following());
}

TEST_F(SettingsHintFollow, WindowGoneOrScreenMovedOnHidesTheCard) {
  bool arrive = true;
  panel.scheduleShow([&] { return arrive; });
  clock.advance(Milliseconds(550));
  ASSERT_NE(panel.card(), nullptr);
  window.reset();
  clock.advance(Milliseconds(250));
  EXPECT_EQ(panel.card(), nullptr);
  window = QRect(100, 100, 600, 500);
  clock.advance(Milliseconds(500));
  ASSERT_NE(panel.card(), nullptr);
  arrive = false;
  clock.advance(Milliseconds(250));
  EXPECT_EQ(panel.card(), nullptr);
}

TEST_F(SettingsHintFollow, DismissBeforeTheDelayShowsNothing) {
  panel.scheduleShow([] { return true; });
  clock.advance(Milliseconds(200));
  panel.dismiss();
  clock.advance(Milliseconds(2000));
  EXPECT_EQ(panel.card(), nullptr);
  EXPECT_FALSE(panel.following());
}

}  // namespace
}  // namespace brevio
