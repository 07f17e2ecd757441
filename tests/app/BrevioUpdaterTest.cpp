#include "app/BrevioUpdater.h"

#include "FakeUpdateFramework.h"
#include "onboarding/OnboardingOverlay.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace brevio {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

UpdateItem updateItem(const char* version = "2.0") {
  return UpdateItem{QString(), QString::fromLatin1(version), QString::fromLatin1(version),
                    QUrl(QStringLiteral("https://d.example.invalid/tavlin")), 0, {}};
}

class BrevioUpdaterTest : public testing::Test {
 protected:
  void SetUp() override {
    OnboardingOverlay::pending = false;
    OnboardingOverlay::windowOpen = false;
    savedFactory = BrevioUpdater::frameworkFactory();
    BrevioUpdater::frameworkFactory() = [this](UpdaterDelegate& updater, UserDriverDelegate& userDriver) {
      auto framework = std::make_unique<test::FakeUpdateFramework>(updater, userDriver);
      framework->startError = startError;
      fake = framework.get();
      return std::unique_ptr<UpdateFramework>(std::move(framework));
    };
  }
  void TearDown() override {
    BrevioUpdater::frameworkFactory() = savedFactory;
    OnboardingOverlay::pending = false;
    OnboardingOverlay::windowOpen = false;
  }

  BrevioUpdater::FrameworkFactory savedFactory;
  std::optional<QString> startError;
  test::FakeUpdateFramework* fake = nullptr;
};

TEST_F(BrevioUpdaterTest, StartsTheFrameworkOnceAndBecomesCurrent) {
  BrevioUpdater updater;
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(fake->starts, 1);
  EXPECT_TRUE(updater.started());
  EXPECT_FALSE(updater.startFailure());
  EXPECT_FALSE(updater.availableVersion());
  EXPECT_EQ(BrevioUpdater::current(), &updater);
  EXPECT_EQ(&updater.controller(), fake);
  EXPECT_FALSE(updater.mustNotInterrupt());
  EXPECT_FALSE(updater.processingMeetings());
}

TEST_F(BrevioUpdaterTest, AFailedStartIsLoggedShownAndBlocksChecks) {
  startError = QStringLiteral("Updates are off because no update feed address is set.");
  LogCapture log;
  BrevioUpdater updater;
  EXPECT_FALSE(updater.started());
  EXPECT_EQ(updater.startFailure(), startError);
  EXPECT_EQ(BrevioUpdater::current(), &updater);
  EXPECT_TRUE(log.contains(QStringLiteral(
      "brevio updater: the update framework refused to start (Updates are off because no update feed address is "
      "set.)")));
  EXPECT_FALSE(updater.canCheckForUpdates());
  updater.checkForUpdates();
  EXPECT_EQ(fake->userChecks, 0);
  EXPECT_EQ(BrevioUpdater::statusLine(updater.startFailure(), QStringLiteral("2.0"), QStringLiteral("1.4.0")),
            *startError);
}

TEST_F(BrevioUpdaterTest, ChecksOnlyWhenStartedAbleAndNotDuringOnboarding) {
  struct Case {
    const char* what;
    bool canCheck;
    bool pending;
    bool windowOpen;
    bool checks;
  };
  const Case cases[] = {
      {"free to check", true, false, false, true},
      {"the framework is busy", false, false, false, false},
      {"onboarding is pending", true, true, false, false},
      {"the onboarding window is open", true, false, true, false},
  };
  for (const Case& c : cases) {
    BrevioUpdater updater;
    fake->canCheck = c.canCheck;
    OnboardingOverlay::pending = c.pending;
    OnboardingOverlay::windowOpen = c.windowOpen;
    EXPECT_EQ(updater.canCheckForUpdates(), c.checks) << c.what;
    updater.checkForUpdates();
    EXPECT_EQ(fake->userChecks, c.checks ? 1 : 0) << c.what;
  }
}

TEST_F(BrevioUpdaterTest, StatusLine) {
  const std::optional<QString> none;
  EXPECT_EQ(BrevioUpdater::statusLine(QStringLiteral("It failed."), QStringLiteral("2.0"), QStringLiteral("1.4.0")),
            QStringLiteral("It failed."));
  EXPECT_EQ(BrevioUpdater::statusLine(none, QStringLiteral("2.0"), QStringLiteral("1.4.0")),
            QStringLiteral("An update is ready to install."));
  EXPECT_EQ(BrevioUpdater::statusLine(none, none, QStringLiteral("1.4.0")), QStringLiteral("You're running 1.4.0."));
}

TEST_F(BrevioUpdaterTest, ScheduledUpdatesWaitForTheUserWhileOnboardingOrWithoutFocus) {
  struct Case {
    const char* what;
    bool pending;
    bool windowOpen;
    bool immediateFocus;
    bool frameworkShows;
  };
  const Case cases[] = {
      {"focused, onboarding done", false, false, true, true},
      {"no immediate focus", false, false, false, false},
      {"onboarding pending", true, false, true, false},
      {"onboarding window open", false, true, true, false},
  };
  for (const Case& c : cases) {
    BrevioUpdater updater;
    OnboardingOverlay::pending = c.pending;
    OnboardingOverlay::windowOpen = c.windowOpen;
    int announcements = 0;
    QObject::connect(&updater, &BrevioUpdater::availableVersionChanged, [&announcements] { ++announcements; });
    EXPECT_TRUE(fake->userDriver.supportsGentleScheduledUpdateReminders());
    EXPECT_EQ(fake->userDriver.shouldHandleShowingScheduledUpdate(updateItem("2.4.1"), c.immediateFocus), c.frameworkShows)
        << c.what;
    EXPECT_EQ(updater.availableVersion(), c.frameworkShows ? std::nullopt : std::optional(QStringLiteral("2.4.1")))
        << c.what;
    EXPECT_EQ(announcements, c.frameworkShows ? 0 : 1) << c.what;

    // The end of the update cycle takes the announcement back.
    fake->userDriver.updateSessionWillFinish();
    EXPECT_FALSE(updater.availableVersion()) << c.what;
  }
}

TEST_F(BrevioUpdaterTest, BringsTheApplicationForwardOnlyWhenTheFrameworkShowsTheUpdate) {
  BrevioUpdater updater;
  int raised = 0;
  updater.bringToFront = [&raised] { ++raised; };
  fake->userDriver.willHandleShowingUpdate(false, updateItem("2.0"));
  EXPECT_EQ(raised, 0);
  fake->userDriver.willHandleShowingUpdate(true, updateItem("2.0"));
  EXPECT_EQ(raised, 1);
}

TEST_F(BrevioUpdaterTest, ModalAlertsLowerTheOnboardingOverlayWhileTheyShow) {
  BrevioUpdater updater;
  const int before = OnboardingOverlay::modalAlertCount();
  fake->userDriver.modalAlertWillShow();
  EXPECT_EQ(OnboardingOverlay::modalAlertCount(), before + 1);
  EXPECT_FALSE(OnboardingOverlay::shouldFloat());
  fake->userDriver.modalAlertDidShow();
  fake->userDriver.modalAlertDidShow();
  EXPECT_EQ(OnboardingOverlay::modalAlertCount(), 0);
}

TEST_F(BrevioUpdaterTest, RelaunchesAtOnceWhenNothingRuns) {
  BrevioUpdater updater;
  int installs = 0;
  EXPECT_FALSE(fake->updaterDelegate.postponeRelaunch(updateItem("2.0"), [&installs] { ++installs; }));
  EXPECT_EQ(installs, 0);  // the framework installs itself
}

// A scripted day: what runs at each virtual moment, and when the install
// happens.
class WaitThenInstallTest : public BrevioUpdaterTest {
 protected:

  // Advances in 1 s steps until the install ran or `limit` passed.
  Milliseconds advanceUntilInstalled(Milliseconds limit) {
    const Milliseconds start = clock->monotonic();
    while (installs == 0 && clock->monotonic() - start < limit) clock->advance(seconds(1));
    return clock->monotonic() - start;
  }

  ScopedVirtualClock clock;
  QObject taskOwner;
  bool recording = false;
  bool noteWork = false;
  int installs = 0;
};

TEST_F(WaitThenInstallTest, ARecordingHoldsTheInstallUntilItStops) {
  BrevioUpdater updater;
  updater.mustNotInterrupt = [this] { return recording; };
  updater.processingMeetings = [this] { return noteWork; };
  recording = true;
  LogCapture log;
  EXPECT_TRUE(updater.postponeRelaunch(updateItem(), [this] { ++installs; }));
  EXPECT_TRUE(log.contains(QStringLiteral("brevio updater: relaunch for 2.0 postponed until the meeting work ends")));

  clock->advance(hours(5));
  EXPECT_EQ(installs, 0);
  recording = false;
  // The next poll after the recording stops installs, once.
  EXPECT_LE(advanceUntilInstalled(seconds(10)), Milliseconds(BrevioUpdater::kPollInterval));
  EXPECT_EQ(installs, 1);
  EXPECT_TRUE(log.contains(QStringLiteral("brevio updater: meeting work ended, installing the postponed update")));
  clock->advance(minutes(5));
  EXPECT_EQ(installs, 1);
}

TEST_F(WaitThenInstallTest, NoteWorkHoldsTheInstallUntilItEnds) {
  BrevioUpdater updater;
  updater.mustNotInterrupt = [this] { return recording; };
  updater.processingMeetings = [this] { return noteWork; };
  noteWork = true;
  EXPECT_TRUE(updater.postponeRelaunch(updateItem(), [this] { ++installs; }));
  clock->advance(minutes(30));
  EXPECT_EQ(installs, 0);
  noteWork = false;
  advanceUntilInstalled(seconds(10));
  EXPECT_EQ(installs, 1);
}

TEST_F(WaitThenInstallTest, NoteWorkHoldsAtMostTwoHoursCountedAgainAfterEachRecording) {
  noteWork = true;
  QCoro::connect(BrevioUpdater::waitThenInstall([this] { return recording; }, [this] { return noteWork; },
                                                [this] { ++installs; }),
                 &taskOwner, [] {});
  clock->advance(hours(1));
  recording = true;  // a new recording in the window
  clock->advance(hours(3));
  EXPECT_EQ(installs, 0);
  recording = false;
  clock->advance(hours(2) - seconds(10));
  EXPECT_EQ(installs, 0);
  advanceUntilInstalled(seconds(30));
  EXPECT_EQ(installs, 1);
}

TEST_F(WaitThenInstallTest, TheBusyTestsAreCopiedWhenTheRelaunchIsPostponed) {
  BrevioUpdater updater;
  updater.mustNotInterrupt = [this] { return recording; };
  recording = true;
  EXPECT_TRUE(updater.postponeRelaunch(updateItem(), [this] { ++installs; }));
  // Replacing the updater's test later does not change the waiting task.
  updater.mustNotInterrupt = [] { return false; };
  clock->advance(minutes(10));
  EXPECT_EQ(installs, 0);
  recording = false;
  advanceUntilInstalled(seconds(10));
  EXPECT_EQ(installs, 1);
}

}  // namespace
}  // namespace brevio
