#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace brevio {

// Everything the launch calls outside the delegate, one operation per call,
// so the order and the skips of the launch can be checked on their own.
class LaunchSteps {
 public:
  virtual ~LaunchSteps() = default;

  virtual QStringList arguments() = 0;
  virtual QString installPath() = 0;
  virtual QString executablePath() = 0;

  virtual void startCrashReporter() = 0;
  virtual QList<qint64> otherRunningCopies() = 0;
  virtual void askToTerminate(qint64 pid) = 0;
  // Asks every copy started after this one to quit (the quit question was cancelled).
  virtual void terminateNewerCopies() = 0;
  virtual void reregisterLoginItemIfNeeded() = 0;
  virtual bool runMigrationIfNeeded() = 0;
  virtual void verifyAgentRegistrationsInBackground(const QString& executablePath) = 0;
  virtual void applyAppIcon() = 0;
  virtual void offerMoveToApplications() = 0;
  virtual void installUpdaterGuards(std::function<bool()> mustNotInterrupt,
                                    std::function<bool()> processingMeetings) = 0;
  virtual void startDictationEngineMigration() = 0;
  virtual void publishProcessWideValues(bool onboardingPending) = 0;
  virtual void sweepParkedDictations() = 0;
  virtual void ensureDictationController() = 0;
  virtual bool armDictation() = 0;  // true when the key tap is in place
  virtual void warmUpDictation() = 0;
  virtual void disarmDictation() = 0;
  virtual void prewarmAudio() = 0;
  virtual void ensureNotchController() = 0;
  virtual void buildMenuBar() = 0;
  virtual void ensureAudioDeviceWatch() = 0;
  virtual void startMeetingController() = 0;
  virtual void installMirrorHook() = 0;
  virtual void migrateTeamFolders() = 0;
  virtual void attachTeamLibraryIfSetUp() = 0;
  virtual void prepareLiveEngine() = 0;
  virtual void wireWhisperLargeDownload() = 0;
  virtual void observeOnboardingDone(std::function<void()> handler) = 0;
  virtual void startMeetingMonitor() = 0;
  // The notes folder is there once onboarding ends (made when missing).
  virtual void makeNotesFolder() = 0;
  virtual void presentOnboardingIfNeeded() = 0;
  virtual void resumePendingMicRequest() = 0;
  virtual void resumePendingAccessibilityRequest() = 0;
  virtual void startPersonalSync() = 0;
  // Usage events of the launch and the six-hour heartbeat check.
  virtual void recordLaunchAnalytics() = 0;
  virtual void continueWithHousekeeping() = 0;
};

}  // namespace brevio
