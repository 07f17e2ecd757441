#include "app/AppDelegate.h"

#include "app/CrashReporter.h"
#include "app/LaunchMode.h"
#include "app/MoveToApplications.h"
#include "app/SettingsFileNotice.h"
#include "brain/LocalModel.h"
#include "dictation/DictationController.h"
#include "library/window/LibraryWindow.h"
#include "meeting/MeetingPipeline.h"
#include "onboarding/OnboardingOverlay.h"
#include "platform/core/Analytics.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunActivity.h"
#include "platform/core/UserDefaults.h"
#include "team/PersonalSyncLoop.h"
#include "team/TeamInviteLink.h"
#include "vault/VaultGit.h"

namespace brevio {

BREVIO_LOG_CATEGORY(lcGeneral, "General")

namespace {
// How long the quit waits for the last usage events to leave.
constexpr double kQuitFlushSeconds = 1.5;
// How long the quit waits for a queued note rewrite, then for the vault
// commits queued before and by it: long enough for a note, short enough that
// a stuck disk does not hold the quit.
constexpr std::chrono::milliseconds kQuitWriteWait{5000};
}  // namespace

AppDelegate::AppDelegate(const StepsFactory& makeSteps, QObject* parent) : QObject(parent) {
  m_steps = makeSteps(*this);
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::launch() {
  const UserDefaults& defaults = UserDefaults::standard();
  LaunchSteps& steps = *m_steps;

  steps.startCrashReporter();

  const bool flagged = isFlaggedLaunch(steps.arguments());
  if (!flagged) {
    // The newest copy wins; an older copy may refuse while it records.
    for (const qint64 pid : steps.otherRunningCopies()) steps.askToTerminate(pid);
  }

  steps.reregisterLoginItemIfNeeded();
  if (steps.runMigrationIfNeeded()) {
    m_outcome = LaunchOutcome::HandedOver;
    return;
  }

  const QString installPath = steps.installPath();
  const bool translocated = MoveToApplications::isTranslocated(installPath);
  if (!flagged && !translocated && !MoveToApplications::isOnMountedVolume(installPath)) {
    const QString executable = steps.executablePath();
    if (!executable.isEmpty()) steps.verifyAgentRegistrationsInBackground(executable);
  }

  steps.applyAppIcon();

  if (translocated) {
    steps.offerMoveToApplications();
    m_outcome = LaunchOutcome::Translocated;
    return;
  }

  steps.installUpdaterGuards(mustNotInterrupt(), processingMeetings());
  steps.startDictationEngineMigration();

  const bool onboarded = defaults.boolean(QLatin1String(kDidOnboardKey));
  steps.publishProcessWideValues(!onboarded);

  // Parked takes belong to whichever copy survives; leave them while another lives.
  if (steps.otherRunningCopies().isEmpty()) steps.sweepParkedDictations();

  if (onboarded || defaults.boolean(QLatin1String(kDictationDidSetUpKey))) applyDictationSwitch();

  steps.prewarmAudio();

  steps.ensureNotchController();
  steps.ensureDictationController();
  steps.buildMenuBar();
  tellAboutUnreadableSettings(UserDefaults::standard());
  tellAboutSettingsFileTroubles(UserDefaults::standard(), this);
  // Earlier versions kept the local model's name in the keyring.
  moveLocalModelOutOfKeyring();

  steps.ensureAudioDeviceWatch();
  steps.startMeetingController();
  steps.installMirrorHook();

  steps.migrateTeamFolders();
  steps.attachTeamLibraryIfSetUp();

  if (onboarded) {
    steps.prepareLiveEngine();
    steps.wireWhisperLargeDownload();
  } else {
    QPointer<AppDelegate> self(this);
    steps.observeOnboardingDone([self] {
      if (self) self->onboardingDidFinish();
    });
  }

  steps.presentOnboardingIfNeeded();
  steps.resumePendingMicRequest();
  steps.resumePendingAccessibilityRequest();

  steps.startPersonalSync();
  steps.recordLaunchAnalytics();

  m_outcome = LaunchOutcome::Completed;
  qCInfo(lcGeneral) << "launch: done";
  steps.continueWithHousekeeping();
}

QuitGuard::Reply AppDelegate::shouldTerminateDecision() {
  QuitGuard guard(m_model, askQuit, [this] { m_steps->terminateNewerCopies(); });
  return guard.shouldTerminate();
}

void AppDelegate::willTerminate() {
  CrashReporter::stopForTermination();
  PersonalSyncLoop::shared().stop();
  Analytics::flushAtQuit(kQuitFlushSeconds);
  // A note half rewritten or a commit cut off when the process ends loses
  // the user's words or leaves the vault's history locked.
  waitForQueuedWork(MeetingPipeline::noteWriteChain(), kQuitWriteWait);
  waitForQueuedWork(VaultGit::queue(), kQuitWriteWait);
}

void AppDelegate::handleReopen(bool hasVisibleWindows) {
  if (!hasVisibleWindows) showLibrary(std::nullopt, true);
}

void AppDelegate::openURLs(const QList<QUrl>& urls) {
  for (const QUrl& url : urls) {
    if (!parseTeamInviteLink(url)) continue;
    pendingTeamInviteLink() = url.toString(QUrl::FullyEncoded);
    NotificationCenter::shared().post(QLatin1String(kTeamInviteLinkOpenedNotification));
    pendingSettingsTab() = SettingsTab::Teams;
    showLibrarySettings();
  }
}

void AppDelegate::onboardingDidFinish() {
  m_steps->makeNotesFolder();
  m_steps->prepareLiveEngine();
  m_steps->wireWhisperLargeDownload();
  m_steps->startMeetingMonitor();
  applyDictationSwitch();
}

void AppDelegate::applyDictationSwitch() {
  m_steps->ensureDictationController();
  if (UserDefaults::standard().boolean(QLatin1String(kDictationEnabledKey))) {
    if (m_steps->armDictation()) m_steps->warmUpDictation();
  } else {
    m_steps->disarmDictation();
  }
}

std::function<bool()> AppDelegate::mustNotInterrupt() {
  QPointer<AppDelegate> self(this);
  return [self] {
    if (!self) return false;
    if (const DictationController* dictation = DictationController::current()) {
      if (dictation->isDictating() || dictation->isFinishing() ||
          dictation->holdState() != DictationController::HoldState::Idle)
        return true;
    }
    // The recording session marks the run even where the model's mode is not driven yet.
    const QSet<RunActivity>& activities = activeRunActivities();
    if (activities.contains(RunActivity::Recording) || activities.contains(RunActivity::Dictating)) return true;
    return self->m_model.mode() == BrevioModel::Mode::Recording;
  };
}

std::function<bool()> AppDelegate::processingMeetings() {
  QPointer<AppDelegate> self(this);
  return [self] {
    if (!self) return false;
    return self->m_model.isGeneratingNote() || self->m_model.meetingWorkInFlight() > 0;
  };
}

}  // namespace brevio
