#include "onboarding/OnboardingFlow.h"

#include "platform/core/Clock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using Beat = OnboardingOverlay::Beat;
using Right = OnboardingOverlay::Right;

// The desktop as a test sets it: what each right reads and answers.
struct FakeDesktop {
  bool microphone = true;
  bool trusted = false;
  bool heard = true;
  bool hasSettings = true;
  int settingsOpened = 0;

  OnboardingRightsAccess access() {
    OnboardingRightsAccess access;
    access.microphoneAuthorized = [this] { return microphone; };
    access.requestMicrophone = [this]() -> QCoro::Task<bool> { co_return microphone; };
    access.requestSystemAudio = [this]() -> QCoro::Task<bool> { co_return heard; };
    access.accessibilityTrusted = [this] { return trusted; };
    access.openMicrophoneSettings = [this] {
      ++settingsOpened;
      return hasSettings;
    };
    access.openAccessibilitySettings = access.openMicrophoneSettings;
    return access;
  }
};

class OnboardingFlowTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::overrideShared(&clock); }
  void TearDown() override { Clock::overrideShared(nullptr); }
  void advance(int ms) {
    clock.advance(Milliseconds(ms));
    QCoreApplication::processEvents();
  }

  VirtualClock clock;
  FakeDesktop desktop;
};

TEST_F(OnboardingFlowTest, MovesToTheMeetingSixTenthsOfASecondAfterTheLastRightAndRaisesTheWindow) {
  desktop.trusted = true;
  OnboardingFlow flow(desktop.access());
  flow.appear();
  EXPECT_TRUE(OnboardingOverlay::lowered());
  // Microphone granted at creation; accessibility and system audio asked for.
  EXPECT_EQ(flow.rowState(Right::microphone), DictationPermission::granted);
  flow.startRequest(Right::accessibility);
  flow.startRequest(Right::systemAudio);
  QCoreApplication::processEvents();
  EXPECT_TRUE(flow.allRightsGranted());
  advance(590);
  EXPECT_EQ(flow.beat(), Beat::Arrive);
  advance(20);
  EXPECT_EQ(flow.beat(), Beat::Meeting);
  EXPECT_FALSE(OnboardingOverlay::lowered());
}

TEST_F(OnboardingFlowTest, ARightLostWithinTheWaitKeepsTheFlowOnThePermissions) {
  desktop.trusted = true;
  OnboardingFlow flow(desktop.access());
  flow.appear();
  flow.startRequest(Right::accessibility);
  flow.startRequest(Right::systemAudio);
  QCoreApplication::processEvents();
  advance(300);
  desktop.microphone = false;
  flow.refreshRights();  // the application became active again
  advance(400);
  EXPECT_EQ(flow.beat(), Beat::Arrive);
  desktop.microphone = true;
  flow.refreshRights();
  advance(599);
  EXPECT_EQ(flow.beat(), Beat::Arrive);
  advance(2);
  EXPECT_EQ(flow.beat(), Beat::Meeting);
}

TEST_F(OnboardingFlowTest, AFailedSystemAudioTestIsRefusedAndTheUserCanGoOnWithoutIt) {
  desktop.trusted = true;
  desktop.heard = false;
  OnboardingFlow flow(desktop.access());
  flow.appear();
  flow.startRequest(Right::accessibility);
  flow.startRequest(Right::systemAudio);
  QCoreApplication::processEvents();
  EXPECT_EQ(flow.rowState(Right::systemAudio), DictationPermission::denied);
  advance(2000);
  EXPECT_EQ(flow.beat(), Beat::Arrive);
  flow.goOnWithout(Right::systemAudio);
  advance(600);
  EXPECT_EQ(flow.beat(), Beat::Meeting);
}

// A desktop with no sound server and no accessibility bus: each right
// that cannot be had is offered to go on without, and going on without all
// of them leaves the rights beat.
TEST_F(OnboardingFlowTest, RightsTheDesktopCannotGiveAreOfferedToGoOnWithoutAndNeverTrapTheUser) {
  desktop.microphone = false;
  desktop.heard = false;
  desktop.trusted = false;
  desktop.hasSettings = false;
  OnboardingFlow flow(desktop.access());
  flow.appear();
  for (const Right right : {Right::microphone, Right::systemAudio, Right::accessibility})
    EXPECT_FALSE(flow.offersGoingOnWithout(right)) << "offered before it was asked for";
  for (const Right right : {Right::microphone, Right::systemAudio, Right::accessibility}) flow.startRequest(right);
  QCoreApplication::processEvents();
  for (const Right right : {Right::microphone, Right::systemAudio, Right::accessibility})
    EXPECT_TRUE(flow.offersGoingOnWithout(right));
  flow.goOnWithout(Right::microphone);
  flow.goOnWithout(Right::systemAudio);
  EXPECT_FALSE(flow.offersGoingOnWithout(Right::microphone));
  advance(2000);
  EXPECT_EQ(flow.beat(), Beat::Arrive) << "accessibility is still to be had or gone without";
  flow.goOnWithout(Right::accessibility);
  advance(600);
  EXPECT_EQ(flow.beat(), Beat::Meeting);
}

TEST_F(OnboardingFlowTest, AccessibilityIsWatchedWhileTheUserIsInTheSettingsAndOnlyTheNewestWatchReports) {
  OnboardingFlow flow(desktop.access());
  flow.appear();
  int activations = 0;
  QObject::connect(&flow, &OnboardingFlow::activateRequested, [&] { ++activations; });
  flow.startRequest(Right::accessibility);
  QCoreApplication::processEvents();
  EXPECT_EQ(flow.rowState(Right::accessibility), DictationPermission::waiting);
  EXPECT_EQ(desktop.settingsOpened, 1);
  advance(1200);
  flow.startRequest(Right::accessibility);  // pressed again: a second watch
  QCoreApplication::processEvents();
  EXPECT_EQ(flow.accessibilityWatchGeneration(), 2);
  desktop.trusted = true;
  advance(500);
  EXPECT_EQ(flow.rowState(Right::accessibility), DictationPermission::granted);
  EXPECT_EQ(activations, 1);
  advance(5000);
  EXPECT_EQ(activations, 1);
}

TEST_F(OnboardingFlowTest, AMissingMicrophoneOpensTheSoundSettingsAndSaysSoWhenThereAreNone) {
  desktop.microphone = false;
  desktop.hasSettings = false;
  OnboardingFlow flow(desktop.access());
  flow.startRequest(Right::microphone);
  QCoreApplication::processEvents();
  EXPECT_EQ(flow.rowState(Right::microphone), DictationPermission::denied);
  EXPECT_TRUE(flow.settingsUnavailable(Right::microphone));
  EXPECT_FALSE(flow.askingPermission());
}

TEST_F(OnboardingFlowTest, BeatsOnlyMoveForwardAndLowerTheWindowOnArriveAndDictate) {
  OnboardingFlow flow(desktop.access());
  QList<Beat> seen;
  QObject::connect(&flow, &OnboardingFlow::beatChanged, [&](Beat beat) { seen << beat; });
  struct Step {
    Beat to;
    Beat expected;
    bool lowered;
  };
  for (const Step& step : {Step{Beat::Meeting, Beat::Meeting, false}, Step{Beat::Arrive, Beat::Meeting, false},
                           Step{Beat::Note, Beat::Note, false}, Step{Beat::Dictate, Beat::Dictate, true}}) {
    flow.setBeat(step.to);
    EXPECT_EQ(flow.beat(), step.expected);
    EXPECT_EQ(OnboardingOverlay::lowered(), step.lowered);
  }
  EXPECT_EQ(seen, (QList<Beat>{Beat::Meeting, Beat::Note, Beat::Dictate}));
}

}  // namespace
}  // namespace brevio
