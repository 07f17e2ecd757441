#pragma once

#include "app/BrevioUpdater.h"
#include "app/LaunchSteps.h"
#include "app/QuitGuard.h"
#include "panel/BrevioModel.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

namespace brevio {

inline constexpr char kDictationDidSetUpKey[] = "dictationDidSetUp";
inline constexpr char kDictationEnabledKey[] = "dictationM1Enabled";

// Owns the application's object graph and runs the launch. Main thread only.
class AppDelegate : public QObject {
  Q_OBJECT

 public:
  using StepsFactory = std::function<std::unique_ptr<LaunchSteps>(AppDelegate&)>;

  explicit AppDelegate(const StepsFactory& makeSteps, QObject* parent = nullptr);
  ~AppDelegate() override;

  BrevioModel& model() { return m_model; }
  BrevioUpdater& updater() { return m_updater; }
  LaunchSteps& steps() { return *m_steps; }

  void launch();
  void onboardingDidFinish();

  // The quit path: whether the application may end now, and its last work.
  QuitGuard::Reply shouldTerminateDecision();
  void willTerminate();
  // A reopen request (the desktop entry launched again): shows the library
  // when no window is visible.
  void handleReopen(bool hasVisibleWindows);
  // Links handed to the application (team invites).
  void openURLs(const QList<QUrl>& urls);

  // The quit question's dialog; tests answer it themselves.
  QuitGuard::Ask askQuit = &QuitGuard::askWithDialog;

  // How the launch ended, for the quit path and tests.
  enum class LaunchOutcome { NotRun, HandedOver, Translocated, Completed };
  LaunchOutcome launchOutcome() const { return m_outcome; }

 private:
  void applyDictationSwitch();
  std::function<bool()> mustNotInterrupt();
  std::function<bool()> processingMeetings();

  BrevioModel m_model;
  BrevioUpdater m_updater;
  std::unique_ptr<LaunchSteps> m_steps;
  LaunchOutcome m_outcome = LaunchOutcome::NotRun;
};

}  // namespace brevio
