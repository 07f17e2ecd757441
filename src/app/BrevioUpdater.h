#pragma once

#include "app/UpdateFramework.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace brevio {

// Connects the application to its update framework: starts it, keeps update
// windows away from onboarding, publishes what the menu, the library and
// Settings show, and holds back the relaunch into an installed update while a
// recording, a dictation take or note work runs. Main thread only.
class BrevioUpdater : public QObject, public UpdaterDelegate, public UserDriverDelegate {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kPollInterval{5};
  static constexpr std::chrono::seconds kNoteWorkLimit{7200};

  using FrameworkFactory = std::function<std::unique_ptr<UpdateFramework>(UpdaterDelegate&, UserDriverDelegate&)>;
  // Builds the framework of every new updater; tests swap in a fake.
  static FrameworkFactory& frameworkFactory();
  // The updater of this process once it has started its framework.
  static BrevioUpdater* current();

  explicit BrevioUpdater(QObject* parent = nullptr);
  ~BrevioUpdater() override;

  UpdateFramework& controller();
  bool started() const { return m_started; }
  std::optional<QString> startFailure() const { return m_startFailure; }
  std::optional<QString> availableVersion() const { return m_availableVersion; }
  // The library's update row clears it when dismissed.
  void setAvailableVersion(std::optional<QString> version);

  // The conditions under which the menu, the library and Settings offer a check.
  bool canCheckForUpdates();
  void checkForUpdates();

  // The text of the "Version" row in Settings.
  static QString statusLine(const std::optional<QString>& startFailure, const std::optional<QString>& availableVersion,
                            const QString& runningVersion);

  // True while a recording or a dictation take runs.
  std::function<bool()> mustNotInterrupt;
  // True while a note is being written or meeting work is in flight.
  std::function<bool()> processingMeetings;

  // Raises the application so the framework's update window is seen.
  std::function<void()> bringToFront;

  bool postponeRelaunch(const UpdateItem& item, std::function<void()> install) override;
  bool supportsGentleScheduledUpdateReminders() const override { return true; }
  bool shouldHandleShowingScheduledUpdate(const UpdateItem& item, bool immediateFocus) override;
  void willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item) override;
  void modalAlertWillShow() override;
  void modalAlertDidShow() override;
  void updateSessionWillFinish() override;

  void prepareToShowUpdate(bool willHandle);

  // Polls every 5 s: a recording or dictation take holds the install without
  // limit; afterwards note work holds it for at most 7200 s, counted again
  // after each new recording. Calls `install` once.
  static QCoro::Task<void> waitThenInstall(std::function<bool()> mustNotInterrupt,
                                           std::function<bool()> processingMeetings, std::function<void()> install);

 Q_SIGNALS:
  void availableVersionChanged();
  void startFailureChanged();

 private:
  void start();

  std::optional<QString> m_availableVersion;
  std::unique_ptr<UpdateFramework> m_controller;
  bool m_started = false;
  std::optional<QString> m_startFailure;
};

}  // namespace brevio
