#pragma once

#include "app/LaunchSteps.h"
#include "platform/core/Clock.h"

#include <memory>

namespace brevio {

class AppDelegate;
class BrevioNotchController;
class DictationController;
class LaunchHousekeeping;
class MenuBarFace;
class RunningInstances;

// The launch's operations on the real components. Holds the lazily built
// controllers and the menu-bar item.
class SystemLaunchSteps final : public LaunchSteps {
 public:
  SystemLaunchSteps(AppDelegate& delegate, RunningInstances& instances, QStringList arguments);
  ~SystemLaunchSteps() override;

  BrevioNotchController& notchController();
  DictationController& dictation();

  QStringList arguments() override { return m_arguments; }
  QString installPath() override;
  QString executablePath() override;

  void startCrashReporter() override;
  QList<qint64> otherRunningCopies() override;
  void askToTerminate(qint64 pid) override;
  void terminateNewerCopies() override;
  void reregisterLoginItemIfNeeded() override;
  bool runMigrationIfNeeded() override;
  void verifyAgentRegistrationsInBackground(const QString& executablePath) override;
  void applyAppIcon() override;
  void offerMoveToApplications() override;
  void installUpdaterGuards(std::function<bool()> mustNotInterrupt, std::function<bool()> processingMeetings) override;
  void startDictationEngineMigration() override;
  void publishProcessWideValues(bool onboardingPending) override;
  void sweepParkedDictations() override;
  void ensureDictationController() override { dictation(); }
  bool armDictation() override;
  void warmUpDictation() override;
  void disarmDictation() override;
  void prewarmAudio() override;
  void ensureNotchController() override { notchController(); }
  void buildMenuBar() override;
  void ensureAudioDeviceWatch() override;
  void startMeetingController() override;
  void installMirrorHook() override;
  void migrateTeamFolders() override;
  void attachTeamLibraryIfSetUp() override;
  void prepareLiveEngine() override;
  void wireWhisperLargeDownload() override;
  void observeOnboardingDone(std::function<void()> handler) override;
  void makeNotesFolder() override;
  void startMeetingMonitor() override;
  void presentOnboardingIfNeeded() override;
  void resumePendingMicRequest() override;
  void resumePendingAccessibilityRequest() override;
  void startPersonalSync() override;
  void recordLaunchAnalytics() override;
  void continueWithHousekeeping() override;

 private:
  AppDelegate& m_delegate;
  RunningInstances& m_instances;
  QStringList m_arguments;
  std::unique_ptr<BrevioNotchController> m_notchController;
  // Until the meeting controller places the panel itself, the app shows it
  // idle as the floating pill once the meeting controller has started.
  std::unique_ptr<DictationController> m_dictation;
  std::unique_ptr<MenuBarFace> m_menuBar;
  std::unique_ptr<ClockTimer> m_heartbeatSchedule;
  std::unique_ptr<LaunchHousekeeping> m_housekeeping;
};

}  // namespace brevio
