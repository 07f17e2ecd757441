#include "app/SystemLaunchSteps.h"

#include "app/CalendarWiring.h"
#include "app/CallWiring.h"

#include "agent/AgentConnect.h"
#include "app/AppDelegate.h"
#include "app/QuitCause.h"
#include "app/BundleRenameMigration.h"
#include "app/CrashReportUpload.h"
#include "app/CrashReporter.h"
#include "app/LaunchAnalytics.h"
#include "app/LaunchHousekeeping.h"
#include "app/LaunchMode.h"
#include "app/LauncherEntry.h"
#include "app/MenuBarFace.h"
#include "app/MoveToApplications.h"
#include "app/SettingsWiring.h"
#include "audio/AudioEngineGraveyard.h"
#include "audio/AudioPermissions.h"
#include "devices/PersonalSyncStack.h"
#include "dictation/AudioPrewarm.h"
#include "dictation/DictationController.h"
#include "dictation/DictationHistory.h"
#include "dictation/KeptDictationAudio.h"
#include "dictation/settings/DictationKey.h"
#include "dictation/settings/DictationSettings.h"
#include "library/window/AppIcon.h"
#include "library/window/LibraryWindow.h"
#include "meeting/BrevioNotchController.h"
#include "onboarding/OnboardingHooks.h"
#include "onboarding/OnboardingOverlay.h"
#include "onboarding/WelcomeNote.h"
#include "onboarding/announce/AnnounceInstall.h"
#include "onboarding/announce/AppAnnounce.h"
#include "screen/ScreenRecordingPermission.h"
#include "platform/core/AppPaths.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/desktop/GlobalShortcuts.h"
#include "platform/desktop/RunningInstances.h"
#include "settings/AppIconSettingsForm.h"
#include "speech/parakeet/ParakeetModel.h"
#include "speech/whisper/WhisperLargeDownload.h"
#include "team/PersonalSpaceMoveGate.h"
#include "team/TeamLibraryModel.h"
#include "team/TeamPaths.h"
#include "team/TeamStack.h"
#include "team/TeamSyncAPI.h"
#include "vault/VaultRoom.h"
#include "vault/VaultStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace brevio {
namespace {

QCoro::Task<void> refreshParakeetAfterMigration() {
  co_await dictationEngineMigrationTask().waitUntilFinished();
  if (dictationMayUseParakeet() && ParakeetModel::shared().state() == ParakeetModel::State::NotInstalled)
    ParakeetModel::shared().refresh();
}

QCoro::Task<void> prepareLiveEngineOn(QPointer<BrevioNotchController> controller) {
  if (controller) co_await controller->prepareLiveEngine();
}

QCoro::Task<void> adoptLargeModelOn(QPointer<BrevioNotchController> controller) {
  if (controller) co_await controller->adoptLargeModel();
}

MeetingControllerServices meetingControllerServices() {
  MeetingControllerServices services = MeetingControllerServices::systemServices();
  services.showLibrary = [] { showLibrary(std::nullopt, true); };
  // A recording starts with the library out of the way; the stop brings it
  // back. Hiding runs no close handler, so the taskbar presence is put back
  // here.
  services.hideLibrary = [] {
    if (QWidget* window = libraryWindow()) window->hide();
    restoreActivationPolicy();
  };
  services.libraryIsKeyWindow = [] {
    const QWidget* window = libraryWindow();
    return window && window->isVisible() && window->isActiveWindow();
  };
  services.onboardingOverlayShown = [] { return OnboardingOverlay::windowOpen; };
  services.onboarded = [] { return UserDefaults::standard().boolean(QLatin1String(kDidOnboardKey)); };
  services.showModelSettings = [] {
    pendingSettingsTab() = SettingsTab::Copilot;
    showLibrarySettings();
  };
  services.markRecordedCall = [] { WelcomeNote::markDone(WelcomeNote::Step::recordCall); };
  return services;
}

}  // namespace

SystemLaunchSteps::SystemLaunchSteps(AppDelegate& delegate, RunningInstances& instances, QStringList arguments)
    : m_delegate(delegate), m_instances(instances), m_arguments(std::move(arguments)) {}

SystemLaunchSteps::~SystemLaunchSteps() = default;

BrevioNotchController& SystemLaunchSteps::notchController() {
  if (!m_notchController) {
    m_notchController = std::make_unique<BrevioNotchController>(m_delegate.model(), meetingControllerServices());
    connectCalendarMonitor(*m_notchController);
    connectLibraryCalendar();
  }
  return *m_notchController;
}

DictationController& SystemLaunchSteps::dictation() {
  if (!m_dictation) m_dictation = std::make_unique<DictationController>(m_delegate.model());
  return *m_dictation;
}

// The install prefix stands where a bundle would: the folder above "bin".
QString SystemLaunchSteps::installPath() {
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
}

QString SystemLaunchSteps::executablePath() { return QCoreApplication::applicationFilePath(); }

void SystemLaunchSteps::startCrashReporter() {
  CrashReportUpload::install();
  CrashReporter::start(m_arguments);
}

QList<qint64> SystemLaunchSteps::otherRunningCopies() { return m_instances.otherInstances(); }

void SystemLaunchSteps::askToTerminate(qint64 pid) { m_instances.send(pid, QByteArrayLiteral("terminate")); }

void SystemLaunchSteps::terminateNewerCopies() {
  for (const qint64 pid : m_instances.newerInstances()) askToTerminate(pid);
}

void SystemLaunchSteps::reregisterLoginItemIfNeeded() { BundleRenameMigration::reregisterLoginItemIfNeeded(); }

bool SystemLaunchSteps::runMigrationIfNeeded() {
  if (BundleRenameMigration::runIfNeeded(m_arguments)) return true;
  // Links and the launcher follow the installation wherever it was started from.
  if (!isFlaggedLaunch(m_arguments)) LauncherEntry::keepCurrent(QCoreApplication::applicationFilePath());
  return false;
}

void SystemLaunchSteps::verifyAgentRegistrationsInBackground(const QString& executablePath) {
  QCoro::connect(AgentConnect::repointRegistrations(executablePath), &m_delegate, [] {});
}

void SystemLaunchSteps::applyAppIcon() {
  brevio::applyAppIcon();
  applyStoredAppIcon();
}

void SystemLaunchSteps::offerMoveToApplications() { MoveToApplications::offer(); }

void SystemLaunchSteps::installUpdaterGuards(std::function<bool()> mustNotInterrupt,
                                             std::function<bool()> processingMeetings) {
  m_delegate.updater().mustNotInterrupt = std::move(mustNotInterrupt);
  m_delegate.updater().processingMeetings = std::move(processingMeetings);
}

void SystemLaunchSteps::startDictationEngineMigration() {
  QCoro::connect(refreshParakeetAfterMigration(), &m_delegate, [] {});
}

void SystemLaunchSteps::publishProcessWideValues(bool onboardingPending) {
  OnboardingOverlay::pending = onboardingPending;
  sharedModel() = &m_delegate.model();

  LibraryWindowHooks& library = libraryWindowHooks();
  library.appModel = &m_delegate.model();
  library.onboardingOpen = [] { return OnboardingOverlay::windowOpen; };
  QPointer<AppDelegate> delegate(&m_delegate);
  library.quit = [delegate] {
    if (delegate && delegate->shouldTerminateDecision() == QuitGuard::Reply::TerminateNow) {
      QuitCause::record(QStringLiteral("Quit in a window of the app"));
      QCoreApplication::quit();
    }
  };
  QPointer<BrevioUpdater> updater(&m_delegate.updater());
  library.availableUpdate = [updater] { return updater ? updater->availableVersion() : std::optional<QString>(); };
  library.installUpdate = [updater] {
    if (updater) updater->checkForUpdates();
  };
  library.dismissUpdate = [updater] {
    if (updater) updater->setAvailableVersion(std::nullopt);
  };
  QObject::connect(updater.data(), &BrevioUpdater::availableVersionChanged, updater.data(), [] {
    NotificationCenter::shared().post(QLatin1String(kUpdateAvailabilityChangedNotification));
  });
  library.raiseOnboarding = &OnboardingOverlay::raise;
  OnboardingHooks& onboarding = onboardingHooks();
  onboarding.quit = library.quit;
  onboarding.holdKeyName = [] { return DictationKey::current().label; };
  onboarding.nudgeDictation = [] {
    if (DictationController* controller = DictationController::current()) controller->warmUp();
  };
  installAnnouncements();
  AppAnnounce::services().turnOnScreenContext = [] { ScreenRecordingPermission::setEnabled(true); };
  wireSettingsServices(m_delegate.model(), m_delegate.updater());
}

void SystemLaunchSteps::sweepParkedDictations() { sweepParkedDictationAudio(); }

bool SystemLaunchSteps::armDictation() { return !dictation().arm().has_value(); }

void SystemLaunchSteps::warmUpDictation() { dictation().warmUp(); }

void SystemLaunchSteps::disarmDictation() { dictation().disarm(); }

void SystemLaunchSteps::prewarmAudio() { prewarmAudioComponents(); }

void SystemLaunchSteps::buildMenuBar() {
  m_menuBar = std::make_unique<MenuBarFace>(notchController(), m_delegate.updater(), dictation());
  QPointer<BrevioNotchController> controller(&notchController());
  m_menuBar->startRecording = [controller] {
    if (controller) controller->toggleRecording(false);
  };
  m_menuBar->stopRecording = [controller] {
    if (controller) controller->stopRecording();
  };
  QPointer<BrevioUpdater> updater(&m_delegate.updater());
  m_menuBar->updaterStarted = [updater] { return updater && updater->started(); };
  m_menuBar->updaterCanCheck = [updater] { return updater && updater->controller().canCheckForUpdates(); };
  m_menuBar->availableUpdateVersion = [updater] {
    return updater ? updater->availableVersion() : std::optional<QString>();
  };
  m_menuBar->runUserUpdateCheck = [updater] {
    if (updater) updater->checkForUpdates();
  };
  m_menuBar->dictationHistory = [] {
    QList<DictationHistoryEntry> entries;
    for (const DictationHistory::Entry& entry : DictationHistory::shared().entries()) entries.append({entry.id, entry.text});
    return entries;
  };
  m_menuBar->copyDictation = [](const QUuid& id) { DictationHistory::shared().copy(id); };
  QPointer<AppDelegate> delegate(&m_delegate);
  // The same path as every other quit: a recording or note work asks first.
  m_menuBar->requestQuit = [delegate] {
    if (delegate && delegate->shouldTerminateDecision() == QuitGuard::Reply::TerminateNow) {
      QuitCause::record(QStringLiteral("Quit in the tray menu"));
      QCoreApplication::quit();
    }
  };
}

void SystemLaunchSteps::ensureAudioDeviceWatch() { AudioEngineGraveyard::ensureDeviceWatch(); }

void SystemLaunchSteps::startMeetingController() {
  notchController().start();
  connectCallDetection(notchController());
}

void SystemLaunchSteps::installMirrorHook() {
  QPointer<BrevioNotchController> controller(&notchController());
  AppAnnounce::services().showMirror = [controller] {
    if (controller) controller->showMirror();
  };
}

void SystemLaunchSteps::migrateTeamFolders() {
  // The move asks the keyring on its strand; the steps that read the slots
  // wait for it, and only when one was due.
  PersonalSpaceMoveGate::shared().start(TeamPaths{TeamPaths::defaultRoot(), false, QString()});
}

void SystemLaunchSteps::attachTeamLibraryIfSetUp() {
  PersonalSpaceMoveGate::shared().whenSettled(&m_delegate, [] {
    // With a team service the library shares and syncs; without one it still
    // shows what an earlier sync left in the slot.
    if (const std::optional<TeamStack> stack = teamStack())
      TeamLibraryModel::shared().attach(stack->coordinator);
    else
      TeamLibraryModel::shared().attach(TeamPaths{TeamPaths::defaultRoot(), false, QString()});
    // An address given later (in Settings or the settings file) starts the
    // sync without a restart.
    QObject::connect(&UserDefaults::standard(), &UserDefaults::changed, &TeamLibraryModel::shared(),
                     [](const QString& key) {
                       if (key != QLatin1String(TeamSyncAPI::kBaseURLKey)) return;
                       if (const std::optional<TeamStack> stack = teamStack())
                         TeamLibraryModel::shared().attach(stack->coordinator);
                     });
  });
}

void SystemLaunchSteps::prepareLiveEngine() {
  QCoro::connect(prepareLiveEngineOn(&notchController()), &m_delegate, [] {});
}

void SystemLaunchSteps::wireWhisperLargeDownload() {
  WhisperLargeDownload& download = WhisperLargeDownload::shared();
  QPointer<BrevioNotchController> controller(&notchController());
  download.setBusy([controller] { return controller && controller->isBusy(); });
  download.startPathWatch();
  download.onReady([controller, delegate = QPointer<AppDelegate>(&m_delegate)] {
    if (!controller || !delegate) return;
    QCoro::connect(adoptLargeModelOn(controller), delegate.data(), [] {});
    controller->drainImports();
  });
  download.startFetch(false);
}

void SystemLaunchSteps::observeOnboardingDone(std::function<void()> handler) {
  NotificationCenter::shared().observe(QLatin1String(kOnboardingDoneNotification), &m_delegate,
                                       [handler = std::move(handler)](const QVariant&) { handler(); });
}

void SystemLaunchSteps::makeNotesFolder() {
  // A folder that cannot be made is announced from there: the library says
  // why, and Settings › Notes names it.
  (void)openVaultRoom(VaultStore::vaultRoot());
}

void SystemLaunchSteps::startMeetingMonitor() { notchController().meetingMonitor().start(); }

void SystemLaunchSteps::presentOnboardingIfNeeded() { brevio::presentOnboardingIfNeeded(); }

void SystemLaunchSteps::resumePendingMicRequest() { AudioPermissions::resumePendingRequest(); }

void SystemLaunchSteps::resumePendingAccessibilityRequest() { brevio::resumePendingAccessibilityRequest(); }

void SystemLaunchSteps::startPersonalSync() {
  PersonalSpaceMoveGate::shared().whenSettled(&m_delegate, [] { startPersonalSyncLoop(); });
}

void SystemLaunchSteps::recordLaunchAnalytics() {
  recordLaunchInAnalytics(appVersion());
  m_heartbeatSchedule = startHeartbeatSchedule();
}

void SystemLaunchSteps::continueWithHousekeeping() {
  LaunchHousekeeping::Services services = LaunchHousekeeping::systemServices(m_delegate.model());
  QPointer<BrevioNotchController> controller(&notchController());
  services.drainImports = [controller] {
    if (controller) controller->drainImports();
  };
  services.toggleFromShortcut = [controller] {
    if (controller) controller->toggleFromShortcut();
  };
  m_housekeeping = std::make_unique<LaunchHousekeeping>(m_delegate.model(), GlobalShortcuts::shared(), std::move(services));
  m_housekeeping->run();
}

}  // namespace brevio
