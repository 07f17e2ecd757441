#pragma once

#include "platform/core/Clock.h"
#include "platform/core/SerialExecutor.h"
#include "recording/MeetingRecovery.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

class BrevioModel;
class GlobalShortcuts;

// The global shortcut that shows or hides the panel, and its default:
// Control-Alt-A, where the keyboard of the original platform says Command-Option-A.
inline constexpr char kToggleBrevioShortcut[] = "toggleBrevio";
inline constexpr char kToggleBrevioDefaultKeys[] = "Ctrl+Alt+A";

// The launch's last steps: offer (and in a narrow case resume) a meeting an
// earlier run left unfinished, tidy what earlier runs left behind, keep the
// daily retention pass going, install the panel shortcut and bring back the
// page a relaunch for a screen grant interrupted. Main thread only; the file
// work runs on a strand of its own so the launch never waits for it.
class LaunchHousekeeping : public QObject {
  Q_OBJECT

 public:
  static constexpr Milliseconds kRetentionInterval{86'400'000};
  static constexpr Milliseconds kNoteWorkDeadline{900'000};
  static constexpr Milliseconds kNoteWorkPoll{2'000};
  static constexpr Milliseconds kReopenDelay{1'000};

  // Everything the steps reach outside the application shell. The file
  // operations run on the housekeeping strand, the rest on the main thread.
  struct Services {
    std::function<std::optional<MeetingRecovery::Session>()> unfinishedSession;
    std::function<qint64(const QString&)> recoveryAttempts;
    std::function<bool(const QString&)> countRecoveryAttempt;
    std::function<void()> sweepStaging;
    std::function<void()> drainImports;
    std::function<void()> showLibrary;
    std::function<void()> showLibrarySettings;
    // The meeting controller's show-or-hide, wired once the controller exists.
    std::function<void()> toggleFromShortcut;
    // On the strand:
    std::function<std::optional<QStringList>()> noteTextsOfKnownVaults;
    std::function<void(const QStringList&)> sweepAtLaunch;
    std::function<void()> ensureVaultDoc;
    std::function<void()> removeTemporaryFoldersOfEndedRuns;
    // Main-thread tasks:
    std::function<QCoro::Task<void>()> expireRecordings;
    std::function<QCoro::Task<void>()> sweepScreenContext;  // skipped while unset
  };
  // The real operations, on `model` where they need it.
  static Services systemServices(BrevioModel& model);

  LaunchHousekeeping(BrevioModel& model, GlobalShortcuts& shortcuts, Services services, QObject* parent = nullptr);
  ~LaunchHousekeeping() override;

  // The steps in launch order; the housekeeping it starts runs on after it returns.
  void run();

  QCoro::Task<void> housekeeping(bool resumed);
  QCoro::Task<void> waitForNoteWork();
  QCoro::Task<void> retentionPass();
  void shortcutPressed();

  static QString diagLogPath();

 Q_SIGNALS:
  void housekeepingFinished();
  void retentionPassFinished();

 private:
  bool offerRecovery();
  void scheduleRetention();
  void installShortcut();
  void reopenAfterRestart();

  BrevioModel& m_model;
  GlobalShortcuts& m_shortcuts;
  Services m_services;
  std::unique_ptr<ClockTimer> m_retention;
  std::unique_ptr<ClockTimer> m_reopen;
  // Declared last so it is destroyed first: its destructor runs the file
  // work still queued while every field above is alive.
  SerialExecutor m_files{QStringLiteral("in.corvellan.Brevio.housekeeping")};
};

}  // namespace brevio
