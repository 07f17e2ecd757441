#include "onboarding/OnboardingKeyWindow.h"
#include "onboarding/OnboardingOverlay.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using Level = OnboardingOverlay::Level;

ScreenGeometry screen(QRectF frame, double topBar = 0, double notch = 0) {
  ScreenGeometry geometry;
  geometry.frame = frame;
  geometry.visibleFrame = frame.adjusted(0, 0, 0, -topBar);
  geometry.safeAreaTop = notch;
  return geometry;
}

TEST(OnboardingOverlay, TheStageCoversTheScreenBelowItsTopBarAndReachesPastTheNotchOnlyWithoutOne) {
  const OnboardingStageFrame withBar = OnboardingOverlay::stageFrame(screen({0, 0, 1512, 982}, 37, 32));
  EXPECT_EQ(withBar.frame, QRectF(0, 0, 1512, 945));
  EXPECT_EQ(withBar.notchInset, 0);
  const OnboardingStageFrame hiddenBar = OnboardingOverlay::stageFrame(screen({0, 0, 1512, 982}, 0, 32));
  EXPECT_EQ(hiddenBar.frame, QRectF(0, 0, 1512, 982));
  EXPECT_EQ(hiddenBar.notchInset, 32);
}

TEST(OnboardingOverlay, PicksTheScreenByOverlapThenMouseThenNotchThenFirst) {
  const QList<ScreenGeometry> screens{screen({0, 0, 1280, 800}), screen({1280, 0, 1920, 1080}),
                                      screen({-1512, 0, 1512, 982}, 37, 32)};
  EXPECT_EQ(OnboardingOverlay::pickScreen(screens, {1500, 100}, QRectF(1000, 0, 1280, 800)), 1);
  EXPECT_EQ(OnboardingOverlay::pickScreen(screens, {1500, 100}, QRectF(9000, 0, 10, 10)), 1);
  EXPECT_EQ(OnboardingOverlay::pickScreen(screens, {1280, 800}, std::nullopt), 0);  // edges count: the first
  EXPECT_EQ(OnboardingOverlay::pickScreen(screens, {-5000, -5000}, std::nullopt), 2);
  EXPECT_EQ(OnboardingOverlay::pickScreen(screens.mid(0, 2), {-5000, -5000}, std::nullopt), 0);
  EXPECT_FALSE(OnboardingOverlay::pickScreen({}, {0, 0}, std::nullopt));
}

TEST(OnboardingOverlay, AlertsAndInactivityDropTheWindowAmongNormalWindows) {
  struct Case {
    int depth;
    bool active;
    bool lowered;
    Level level;
  };
  for (const Case& c : {Case{0, true, false, Level::raised}, Case{0, true, true, Level::floating},
                        Case{1, true, false, Level::normal}, Case{0, false, true, Level::normal},
                        Case{2, false, false, Level::normal}})
    EXPECT_EQ(OnboardingOverlay::levelFor(c.depth, c.active, c.lowered), c.level) << c.depth << c.active << c.lowered;
  const int before = OnboardingOverlay::modalAlertCount();
  OnboardingOverlay::endModalAlert();
  OnboardingOverlay::endModalAlert();
  EXPECT_EQ(OnboardingOverlay::modalAlertCount(), std::max(0, before - 2));
  OnboardingOverlay::beginModalAlert();
  OnboardingOverlay::beginModalAlert();
  OnboardingOverlay::endModalAlert();
  EXPECT_FALSE(OnboardingOverlay::shouldFloat());
  OnboardingOverlay::endModalAlert();
}

TEST(OnboardingKeyWindow, SwallowsEscapeAloneAndQuitsOnControlQAlone) {
  EXPECT_TRUE(OnboardingKeyWindow::swallows(Qt::Key_Escape, Qt::NoModifier));
  EXPECT_TRUE(OnboardingKeyWindow::swallows(Qt::Key_Escape, Qt::KeypadModifier));
  EXPECT_FALSE(OnboardingKeyWindow::swallows(Qt::Key_Escape, Qt::ShiftModifier));
  EXPECT_TRUE(OnboardingKeyWindow::quits(Qt::Key_Q, Qt::ControlModifier));
  EXPECT_FALSE(OnboardingKeyWindow::quits(Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier));
  EXPECT_FALSE(OnboardingKeyWindow::quits(Qt::Key_Q, Qt::NoModifier));
}

TEST(OnboardingOverlay, FinishingRecordsOnboardingOnceAndTellsTheLaunchOnce) {
  UserDefaults& defaults = UserDefaults::standard();
  defaults.remove(QLatin1String(kDidOnboardKey));
  OnboardingOverlay::pending = true;
  int told = 0;
  QObject context;
  NotificationCenter::shared().observe(QLatin1String(kOnboardingDoneNotification), &context,
                                       [&](const QVariant&) { ++told; });
  finishOnboarding();
  finishOnboarding();
  QCoreApplication::processEvents();
  EXPECT_TRUE(defaults.boolean(QLatin1String(kDidOnboardKey)));
  EXPECT_FALSE(OnboardingOverlay::pending);
  EXPECT_EQ(told, 1);
  // Done: a later launch opens nothing.
  presentOnboardingIfNeeded();
  EXPECT_FALSE(OnboardingOverlay::window());
  defaults.remove(QLatin1String(kDidOnboardKey));
}

}  // namespace
}  // namespace brevio
