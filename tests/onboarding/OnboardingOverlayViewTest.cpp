#include "onboarding/OnboardingOverlayView.h"

#include "onboarding/ExampleMeeting.h"
#include "onboarding/OnboardingRecorder.h"
#include "onboarding/PanelPreview.h"
#include "library/window/LibraryView.h"
#include "panel/BrevioModel.h"
#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"
#include "ui/LibraryButtons.h"
#include "ui/PermissionRows.h"

#include <QCoreApplication>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using Beat = OnboardingOverlay::Beat;
using Right = OnboardingOverlay::Right;

QString shotsFolder() {
  QString folder = qEnvironmentVariable("BREVIO_SCREENSHOT_DIR");
  if (folder.isEmpty()) folder = QStringLiteral("/work/screens/onboard");
  if (!QDir(folder).exists()) folder = QDir::tempPath();
  return folder;
}

void shoot(QWidget& view, const QString& name) { view.grab().save(shotsFolder() + u'/' + name + QStringLiteral(".png")); }

class OnboardingOverlayViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::overrideShared(&clock);
    UserDefaults::standard().remove(QStringLiteral("whatsNew23Dismissed"));
  }
  void TearDown() override { Clock::overrideShared(nullptr); }
  void advance(int ms) {
    for (int step = 0; step < ms; step += 20) {
      clock.advance(Milliseconds(std::min(20, ms - step)));
      QCoreApplication::processEvents();
    }
  }
  // Shows the view at its rights and asks for system audio and accessibility.
  void askForBothRights(OnboardingOverlayView& view) {
    view.recorder().meetingEngine = [] { return MeetingEngine::parakeet; };
    view.resize(1280, 800);
    view.show();
    advance(1100);
    view.flow().startRequest(Right::accessibility);
    view.flow().startRequest(Right::systemAudio);
  }
  OnboardingRightsAccess access() {
    OnboardingRightsAccess rights;
    rights.microphoneAuthorized = [this] { return soundServer; };
    rights.requestMicrophone = [this]() -> QCoro::Task<bool> { co_return soundServer; };
    rights.requestSystemAudio = [this]() -> QCoro::Task<bool> { co_return heard; };
    rights.accessibilityTrusted = [this] { return accessibilityBus; };
    rights.openMicrophoneSettings = [] { return false; };
    rights.openAccessibilitySettings = [] { return false; };
    return rights;
  }

  VirtualClock clock;
  bool heard = true;
  bool soundServer = true;
  bool accessibilityBus = true;
  OnboardingStageGeometry geometry{0};
};

TEST_F(OnboardingOverlayViewTest, WalksFromTheRightsThroughTheExampleMeetingAndNoteToTheFinish) {
  int finished = 0;
  OnboardingOverlayView view(geometry, [&] { ++finished; }, access());
  view.recorder().meetingEngine = [] { return MeetingEngine::parakeet; };
  view.resize(1280, 800);
  view.show();
  advance(1100);
  ASSERT_EQ(view.flow().beat(), Beat::Arrive);
  shoot(view, QStringLiteral("view-1-permissions"));

  // The rows' own controls ask, as a click does.
  auto* rows = view.page()->findChild<PermissionRowList*>();
  ASSERT_TRUE(rows);
  for (const QString& id : {QStringLiteral("System audio"), QStringLiteral("Accessibility")}) {
    PermissionControl* control = rows->control(id);
    ASSERT_TRUE(control);
    if (!control->allowTakesClicks()) continue;
    QAbstractButton* allow = control->allowButton();
    QTest::mouseClick(allow, Qt::LeftButton, {}, allow->rect().center() + QPoint(allow->width() / 4, 0));
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(view.flow().allRightsGranted());
  shoot(view, QStringLiteral("view-2-permissions-granted"));
  advance(700);
  ASSERT_EQ(view.flow().beat(), Beat::Meeting);
  advance(1500);
  EXPECT_EQ(view.preview().drawnHeight(), view.preview().panelHeight());
  EXPECT_EQ(view.recorder().model().mode(), BrevioModel::Mode::Recording);
  shoot(view, QStringLiteral("view-3-meeting"));

  view.leaveExampleMeeting();
  advance(1500);
  ASSERT_EQ(view.flow().beat(), Beat::Note);
  EXPECT_EQ(view.preview().drawnHeight(), 0);
  EXPECT_EQ(view.recorder().model().mode(), BrevioModel::Mode::Idle);
  shoot(view, QStringLiteral("view-4-note"));

  view.continueToDictation();
  advance(600);
  ASSERT_EQ(view.flow().beat(), Beat::Dictate);
  EXPECT_TRUE(OnboardingOverlay::lowered());
  shoot(view, QStringLiteral("view-5-dictate"));

  view.finishOnboardingFlow();
  view.finishOnboardingFlow();
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(UserDefaults::standard().boolean(QStringLiteral("whatsNew23Dismissed")));
  EXPECT_TRUE(UserDefaults::standard().boolean(QStringLiteral("whatsNewScreenDismissed")));
}

int libraryViewsAlive() {
  int alive = 0;
  for (QWidget* widget : QApplication::allWidgets()) alive += qobject_cast<LibraryView*>(widget) ? 1 : 0;
  return alive;
}

// The example library's picture is taken from a real view over the
// overlay's own state; none may outlive that state, or the next settings
// change reaches it.
TEST_F(OnboardingOverlayViewTest, NoLibraryViewOutlivesTheOverlayWhoseExampleItShows) {
  const int before = libraryViewsAlive();
  {
    OnboardingOverlayView view(geometry, [] {}, access());
    askForBothRights(view);
    advance(700);
    ASSERT_EQ(view.flow().beat(), Beat::Meeting);
    view.leaveExampleMeeting();
    advance(1500);
    ASSERT_EQ(view.flow().beat(), Beat::Note);
    view.grab();
    ASSERT_GT(libraryViewsAlive(), before) << "the note's beat drew no example library";
  }
  EXPECT_EQ(libraryViewsAlive(), before);
  UserDefaults::standard().set(QStringLiteral("whatsNew23Dismissed"), true);
  QCoreApplication::processEvents();
}

TEST_F(OnboardingOverlayViewTest, AnUnheardSystemAudioOffersToGoOnWithoutIt) {
  heard = false;
  OnboardingOverlayView view(geometry, [] {}, access());
  askForBothRights(view);
  QCoreApplication::processEvents();
  QWidget* offer = nullptr;
  for (auto* widget : view.page()->findChildren<QWidget*>())
    if (widget->accessibleName() == QStringLiteral("Without system audio")) offer = widget;
  ASSERT_TRUE(offer);
  EXPECT_TRUE(offer->isVisible());
  shoot(view, QStringLiteral("view-6-without-system-audio"));
  auto* goOn = offer->findChild<LibrarySecondaryButton*>();
  ASSERT_TRUE(goOn);
  goOn->click();
  advance(700);
  EXPECT_EQ(view.flow().beat(), Beat::Meeting);
}

// Neither a sound server nor an accessibility bus: each right offers to
// go on without it, and going on without all three leaves the beat.
TEST_F(OnboardingOverlayViewTest, ADesktopWithoutSoundOrAccessibilityNeverTrapsTheUser) {
  soundServer = false;
  heard = false;
  accessibilityBus = false;
  OnboardingOverlayView view(geometry, [] {}, access());
  view.recorder().meetingEngine = [] { return MeetingEngine::parakeet; };
  view.resize(1280, 800);
  view.show();
  advance(1100);
  for (const Right right : {Right::microphone, Right::systemAudio, Right::accessibility})
    view.flow().startRequest(right);
  QCoreApplication::processEvents();
  QList<LibrarySecondaryButton*> goOn;
  for (const QString& name :
       {QStringLiteral("Without a microphone"), QStringLiteral("Without system audio"), QStringLiteral("Without Accessibility")}) {
    QWidget* offer = nullptr;
    for (auto* widget : view.page()->findChildren<QWidget*>())
      if (widget->accessibleName() == name) offer = widget;
    ASSERT_TRUE(offer) << name.toStdString();
    EXPECT_TRUE(offer->isVisible()) << name.toStdString();
    goOn << offer->findChild<LibrarySecondaryButton*>();
    ASSERT_TRUE(goOn.back());
  }
  shoot(view, QStringLiteral("view-7-without-sound-or-accessibility"));
  for (LibrarySecondaryButton* button : goOn) {
    EXPECT_EQ(view.flow().beat(), Beat::Arrive);
    button->click();
  }
  advance(700);
  EXPECT_EQ(view.flow().beat(), Beat::Meeting);
}

}  // namespace
}  // namespace brevio
