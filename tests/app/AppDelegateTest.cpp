#include "app/AppDelegate.h"
#include "app/MoveToApplications.h"
#include "app/QuitGuard.h"
#include "library/window/LibraryWindow.h"
#include "meeting/MeetingPipeline.h"
#include "onboarding/OnboardingOverlay.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "team/TeamInviteLink.h"
#include "vault/VaultGit.h"

#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

namespace brevio {
namespace {

// Records every launch operation by name, and answers with scripted values.
class RecordingSteps final : public LaunchSteps {
 public:
  struct Script {
    QStringList arguments{QStringLiteral("/opt/tavlin/bin/tavlin")};
    QString installPath = QStringLiteral("/opt/tavlin");
    QList<QList<qint64>> otherCopies{{}, {}};  // answers to successive listings
    bool migrationHandsOver = false;
    bool armSucceeds = true;
  };

  explicit RecordingSteps(Script script) : m_script(std::move(script)) {}

  QStringList calls;
  std::function<void()> onboardingHandler;
  std::function<bool()> mustNotInterrupt, processingMeetings;

  QStringList arguments() override { return m_script.arguments; }
  QString installPath() override { return m_script.installPath; }
  QString executablePath() override { return m_script.installPath + QStringLiteral("/bin/tavlin"); }

  void startCrashReporter() override { record("crashReporter"); }
  QList<qint64> otherRunningCopies() override {
    record("listCopies");
    return m_script.otherCopies.isEmpty() ? QList<qint64>{} : m_script.otherCopies.takeFirst();
  }
  void askToTerminate(qint64 pid) override { record("terminate:" + QString::number(pid)); }
  void terminateNewerCopies() override { record("terminateNewer"); }
  void reregisterLoginItemIfNeeded() override { record("loginItem"); }
  bool runMigrationIfNeeded() override {
    record("migration");
    return m_script.migrationHandsOver;
  }
  void verifyAgentRegistrationsInBackground(const QString& path) override { record("agentRegistrations:" + path); }
  void applyAppIcon() override { record("appIcon"); }
  void offerMoveToApplications() override { record("offerMove"); }
  void installUpdaterGuards(std::function<bool()> a, std::function<bool()> b) override {
    mustNotInterrupt = std::move(a);
    processingMeetings = std::move(b);
    record("updaterGuards");
  }
  void startDictationEngineMigration() override { record("engineMigration"); }
  void publishProcessWideValues(bool pending) override { record(pending ? "publish:pending" : "publish:done"); }
  void sweepParkedDictations() override { record("sweepParked"); }
  void ensureDictationController() override { record("dictationController"); }
  bool armDictation() override {
    record("arm");
    return m_script.armSucceeds;
  }
  void warmUpDictation() override { record("warmUp"); }
  void disarmDictation() override { record("disarm"); }
  void prewarmAudio() override { record("prewarmAudio"); }
  void ensureNotchController() override { record("notchController"); }
  void buildMenuBar() override { record("menuBar"); }
  void ensureAudioDeviceWatch() override { record("deviceWatch"); }
  void startMeetingController() override { record("controllerStart"); }
  void installMirrorHook() override { record("mirrorHook"); }
  void migrateTeamFolders() override { record("teamFolders"); }
  void attachTeamLibraryIfSetUp() override { record("teamLibrary"); }
  void prepareLiveEngine() override { record("prepareLiveEngine"); }
  void wireWhisperLargeDownload() override { record("largeDownload"); }
  void observeOnboardingDone(std::function<void()> handler) override {
    onboardingHandler = std::move(handler);
    record("observeOnboarding");
  }
  void startMeetingMonitor() override { record("meetingMonitor"); }
  void makeNotesFolder() override { record("notesFolder"); }
  void presentOnboardingIfNeeded() override { record("onboarding"); }
  void resumePendingMicRequest() override { record("micRequest"); }
  void resumePendingAccessibilityRequest() override { record("accessibilityRequest"); }
  void startPersonalSync() override { record("personalSync"); }
  void recordLaunchAnalytics() override { record("launchAnalytics"); }
  void continueWithHousekeeping() override { record("housekeeping"); }

 private:
  void record(const QString& call) { calls.append(call); }
  void record(const char* call) { calls.append(QString::fromUtf8(call)); }
  Script m_script;
};

class LaunchTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* key : {kDidOnboardKey, kDictationDidSetUpKey, kDictationEnabledKey})
      UserDefaults::standard().remove(QLatin1String(key));
  }

  RecordingSteps& launch(RecordingSteps::Script script = {}) {
    m_delegate = std::make_unique<AppDelegate>([&](AppDelegate&) {
      auto steps = std::make_unique<RecordingSteps>(std::move(script));
      m_steps = steps.get();
      return steps;
    });
    m_delegate->launch();
    return *m_steps;
  }

  static void setDefault(const char* key, bool value) { UserDefaults::standard().set(QLatin1String(key), value); }

  std::unique_ptr<AppDelegate> m_delegate;
  RecordingSteps* m_steps = nullptr;
};

TEST_F(LaunchTest, OnboardedLaunchRunsEveryStepInOrder) {
  setDefault(kDidOnboardKey, true);
  setDefault(kDictationEnabledKey, true);
  RecordingSteps::Script script;
  script.otherCopies = {{41, 42}, {}};
  const RecordingSteps& steps = launch(script);
  const QStringList expected = {
      "crashReporter", "listCopies", "terminate:41", "terminate:42", "loginItem", "migration",
      "agentRegistrations:/opt/tavlin/bin/tavlin", "appIcon", "updaterGuards", "engineMigration", "publish:done",
      "listCopies", "sweepParked", "dictationController", "arm", "warmUp", "prewarmAudio", "notchController",
      "dictationController", "menuBar", "deviceWatch", "controllerStart", "mirrorHook", "teamFolders",
      "teamLibrary", "prepareLiveEngine", "largeDownload", "onboarding", "micRequest", "accessibilityRequest",
      "personalSync", "launchAnalytics", "housekeeping"};
  EXPECT_EQ(steps.calls, expected);
  EXPECT_EQ(m_delegate->launchOutcome(), AppDelegate::LaunchOutcome::Completed);
}

TEST_F(LaunchTest, FlaggedLaunchTerminatesNothingAndLeavesRegistrationsAlone) {
  setDefault(kDidOnboardKey, true);
  RecordingSteps::Script script;
  script.arguments = {QStringLiteral("/opt/tavlin/bin/tavlin"), QStringLiteral("--repro-recording")};
  script.otherCopies = {{7}};
  const RecordingSteps& steps = launch(script);
  EXPECT_FALSE(steps.calls.join(QLatin1Char(',')).contains(QStringLiteral("terminate")));
  EXPECT_FALSE(steps.calls.join(QLatin1Char(',')).contains(QStringLiteral("agentRegistrations")));
  EXPECT_TRUE(steps.calls.contains(QStringLiteral("loginItem")));
  // The other copy is still alive at the parked-takes check, so they stay.
  EXPECT_FALSE(steps.calls.contains(QStringLiteral("sweepParked")));
  EXPECT_TRUE(steps.calls.contains(QStringLiteral("housekeeping")));
}

TEST_F(LaunchTest, MigrationHandOverEndsTheLaunch) {
  RecordingSteps::Script script;
  script.migrationHandsOver = true;
  const RecordingSteps& steps = launch(script);
  EXPECT_EQ(steps.calls, (QStringList{"crashReporter", "listCopies", "loginItem", "migration"}));
  EXPECT_EQ(m_delegate->launchOutcome(), AppDelegate::LaunchOutcome::HandedOver);
}

TEST_F(LaunchTest, TranslocatedCopyOnlyOffersTheMove) {
  RecordingSteps::Script script;
  script.installPath = QStringLiteral("/private/var/folders/x/AppTranslocation/ABC/d/Tavlin");
  const RecordingSteps& steps = launch(script);
  EXPECT_EQ(steps.calls, (QStringList{"crashReporter", "listCopies", "loginItem", "migration", "appIcon", "offerMove"}));
  EXPECT_EQ(m_delegate->launchOutcome(), AppDelegate::LaunchOutcome::Translocated);
}

TEST_F(LaunchTest, MountedVolumeLaunchesButKeepsRegistrations) {
  RecordingSteps::Script script;
  script.installPath = QStringLiteral("/Volumes/Tavlin");
  const RecordingSteps& steps = launch(script);
  EXPECT_FALSE(steps.calls.join(QLatin1Char(',')).contains(QStringLiteral("agentRegistrations")));
  EXPECT_TRUE(steps.calls.contains(QStringLiteral("menuBar")));
}

TEST_F(LaunchTest, OnboardingGateDefersEngineAndDictationUntilOnboardingEnds) {
  setDefault(kDictationEnabledKey, false);
  RecordingSteps& steps = launch();
  EXPECT_TRUE(steps.calls.contains(QStringLiteral("publish:pending")));
  EXPECT_TRUE(steps.calls.contains(QStringLiteral("observeOnboarding")));
  for (const char* deferred : {"prepareLiveEngine", "largeDownload", "arm", "disarm"})
    EXPECT_FALSE(steps.calls.contains(QString::fromUtf8(deferred))) << deferred;
  // The controllers exist anyway: the menu-bar item needs them.
  EXPECT_LT(steps.calls.indexOf(QStringLiteral("dictationController")), steps.calls.indexOf(QStringLiteral("menuBar")));

  steps.calls.clear();
  ASSERT_TRUE(steps.onboardingHandler);
  steps.onboardingHandler();
  EXPECT_EQ(steps.calls,
            (QStringList{"notesFolder", "prepareLiveEngine", "largeDownload", "meetingMonitor", "dictationController",
                         "disarm"}));
}

TEST_F(LaunchTest, DictationSetUpWithoutOnboardingStillAppliesTheSwitch) {
  setDefault(kDictationDidSetUpKey, true);
  setDefault(kDictationEnabledKey, true);
  RecordingSteps::Script script;
  script.armSucceeds = false;
  const RecordingSteps& steps = launch(script);
  EXPECT_TRUE(steps.calls.contains(QStringLiteral("arm")));
  EXPECT_FALSE(steps.calls.contains(QStringLiteral("warmUp"))) << "no warm-up without the key tap";
}

TEST_F(LaunchTest, UpdaterGuardsFollowTheModel) {
  setDefault(kDidOnboardKey, true);
  const RecordingSteps& steps = launch();
  ASSERT_TRUE(steps.mustNotInterrupt && steps.processingMeetings);
  EXPECT_FALSE(steps.mustNotInterrupt());
  EXPECT_FALSE(steps.processingMeetings());
  m_delegate->model().setMode(BrevioModel::Mode::Recording);
  EXPECT_TRUE(steps.mustNotInterrupt());
  m_delegate->model().setMeetingWorkInFlight(1);
  EXPECT_TRUE(steps.processingMeetings());
  m_delegate->model().setMeetingWorkInFlight(0);
  m_delegate->model().setGeneratingNote(true);
  EXPECT_TRUE(steps.processingMeetings());

  const auto guard = steps.mustNotInterrupt;
  m_delegate.reset();
  EXPECT_FALSE(guard()) << "a guard outliving the delegate answers false";
}


TEST_F(LaunchTest, QuitAsksOnlyWhileARecordingOrNoteWorkRuns) {
  launch();
  QStringList asked;
  QuitGuard::Answer answer = QuitGuard::Answer::Cancel;
  m_delegate->askQuit = [&](const QuitGuard::Question& q) {
    asked << q.title;
    return answer;
  };
  EXPECT_EQ(m_delegate->shouldTerminateDecision(), QuitGuard::Reply::TerminateNow);
  EXPECT_TRUE(asked.isEmpty());

  m_delegate->model().setMode(BrevioModel::Mode::Recording);
  m_steps->calls.clear();
  EXPECT_EQ(m_delegate->shouldTerminateDecision(), QuitGuard::Reply::Cancel);
  EXPECT_EQ(asked.last(), QStringLiteral("A recording is running"));
  EXPECT_EQ(m_steps->calls, QStringList{QStringLiteral("terminateNewer")}) << "cancel keeps this copy, ends newer ones";

  answer = QuitGuard::Answer::QuitAnyway;
  EXPECT_EQ(m_delegate->shouldTerminateDecision(), QuitGuard::Reply::TerminateNow);

  m_delegate->model().setMode(BrevioModel::Mode::Idle);
  m_delegate->model().setMeetingWorkInFlight(1);
  answer = QuitGuard::Answer::Cancel;
  EXPECT_EQ(m_delegate->shouldTerminateDecision(), QuitGuard::Reply::Cancel);
  EXPECT_EQ(asked.last(), QStringLiteral("Your meeting note is still being written"));
}

TEST_F(LaunchTest, QuitWaitsForANoteRewriteAndItsCommit) {
  launch();
  std::atomic<bool> rewritten = false;
  std::atomic<bool> committed = false;
  MeetingPipeline::noteWriteChain().post([&] {
    QThread::msleep(300);
    rewritten = true;
    // A rewrite queues its commit as it ends.
    VaultGit::queue().post([&] {
      QThread::msleep(200);
      committed = true;
    });
  });
  m_delegate->willTerminate();
  EXPECT_TRUE(rewritten);
  EXPECT_TRUE(committed);
}

TEST(QuitWait, GivesUpOnWorkThatOutlastsItsLimit) {
  SerialExecutor executor(QStringLiteral("in.corvellan.Brevio.test"));
  std::atomic<bool> release = false;
  std::atomic<bool> finished = false;
  executor.post([&] {
    while (!release) QThread::msleep(5);
    finished = true;
  });
  EXPECT_FALSE(waitForQueuedWork(executor, std::chrono::milliseconds(50)));
  EXPECT_FALSE(finished);
  release = true;
  EXPECT_TRUE(waitForQueuedWork(executor, std::chrono::milliseconds(5000)));
  EXPECT_TRUE(finished);
}

TEST_F(LaunchTest, QuitDuringAMoveIsHeld) {
  launch();
  bool asked = false;
  m_delegate->askQuit = [&](const QuitGuard::Question&) {
    asked = true;
    return QuitGuard::Answer::QuitAnyway;
  };
  m_delegate->model().setMode(BrevioModel::Mode::Recording);
  MoveToApplications::isMoving = true;
  EXPECT_EQ(m_delegate->shouldTerminateDecision(), QuitGuard::Reply::TerminateLater);
  EXPECT_EQ(m_delegate->shouldTerminateDecision(), QuitGuard::Reply::TerminateLater);
  EXPECT_TRUE(MoveToApplications::quitHeld);
  EXPECT_FALSE(asked);
  MoveToApplications::isMoving = false;
  MoveToApplications::quitHeld = false;
}

TEST_F(LaunchTest, TeamInviteLinksOpenTheTeamSettings) {
  launch();
  int posted = 0;
  QObject context;
  NotificationCenter::shared().observe(QLatin1String(kTeamInviteLinkOpenedNotification), &context,
                                       [&](const QVariant&) { ++posted; });
  m_delegate->openURLs({QUrl(QStringLiteral("tavlin://team/join/AAA")), QUrl(QStringLiteral("https://x.test/")),
                        QUrl(QStringLiteral("TAVLIN://Team/join/BBB"))});
  EXPECT_EQ(posted, 2);
  EXPECT_EQ(pendingTeamInviteLink(), QStringLiteral("tavlin://team/join/BBB"));
  EXPECT_FALSE(pendingSettingsTab().has_value()) << "opening the settings consumes the pending tab";
}

TEST(TeamInviteLink, AcceptsOnlyTheExactShape) {
  struct Case {
    const char* url;
    bool invite;
  };
  const Case cases[] = {
      {"tavlin://team/join/CODE", true},       {"Tavlin://TEAM/join/CODE", true},
      {"tavlin://team/join/CODE?x=1", false},  {"tavlin://team/join/CODE#f", false},
      {"tavlin://u@team/join/CODE", false},    {"tavlin://team:80/join/CODE", false},
      {"tavlin://team/join", false},           {"tavlin://team/join/A/B", false},
      {"tavlin://other/join/CODE", false},     {"https://team/join/CODE", false},
      {"tavlin://team/Join/CODE", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseTeamInviteLink(QUrl(QString::fromUtf8(c.url))).has_value(), c.invite) << c.url;
  EXPECT_EQ(parseTeamInviteLink(QUrl(QStringLiteral("tavlin://team/join/XYZ")))->code, QStringLiteral("XYZ"));
}

}  // namespace
}  // namespace brevio
