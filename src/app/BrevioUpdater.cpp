#include "app/BrevioUpdater.h"

#include "app/FeedUpdateFramework.h"
#include "library/window/AppIcon.h"
#include "onboarding/OnboardingOverlay.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"

#include <QApplication>
#include <QWidget>

namespace brevio {

BREVIO_LOG_CATEGORY(lcUpdaterDelegate, "Updater")

namespace {

BrevioUpdater* currentUpdater = nullptr;

bool onboardingBlocks() { return OnboardingOverlay::windowOpen || OnboardingOverlay::pending; }

// The update window opens above the others; bring the application's own
// windows forward with it so the user sees where it came from.
void raiseApplication() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    window->raise();
    window->activateWindow();
  }
}

}  // namespace

BrevioUpdater::FrameworkFactory& BrevioUpdater::frameworkFactory() {
  static FrameworkFactory factory = [](UpdaterDelegate& updater, UserDriverDelegate& userDriver) {
    return std::unique_ptr<UpdateFramework>(std::make_unique<FeedUpdateFramework>(updater, userDriver));
  };
  return factory;
}

BrevioUpdater* BrevioUpdater::current() { return currentUpdater; }

BrevioUpdater::BrevioUpdater(QObject* parent) : QObject(parent) {
  mustNotInterrupt = [] { return false; };
  processingMeetings = [] { return false; };
  bringToFront = &raiseApplication;
  start();
  currentUpdater = this;
}

BrevioUpdater::~BrevioUpdater() {
  if (currentUpdater == this) currentUpdater = nullptr;
}

UpdateFramework& BrevioUpdater::controller() {
  if (!m_controller) m_controller = frameworkFactory()(*this, *this);
  return *m_controller;
}

void BrevioUpdater::start() {
  if (const std::optional<QString> failure = controller().start()) {
    qCWarning(lcUpdaterDelegate).noquote() << "brevio updater: the update framework refused to start (" + *failure +
                                                  ")";
    m_startFailure = failure;
    emit startFailureChanged();
    return;
  }
  m_started = true;
}

void BrevioUpdater::setAvailableVersion(std::optional<QString> version) {
  if (m_availableVersion == version) return;
  m_availableVersion = std::move(version);
  emit availableVersionChanged();
}

bool BrevioUpdater::canCheckForUpdates() {
  return m_started && controller().canCheckForUpdates() && !onboardingBlocks();
}

void BrevioUpdater::checkForUpdates() {
  if (!canCheckForUpdates()) return;
  controller().checkForUpdates();
}

QString BrevioUpdater::statusLine(const std::optional<QString>& startFailure,
                                  const std::optional<QString>& availableVersion, const QString& runningVersion) {
  if (startFailure) return *startFailure;
  if (availableVersion) return QStringLiteral("An update is ready to install.");
  return QStringLiteral("You're running ") + runningVersion + QStringLiteral(".");
}

bool BrevioUpdater::postponeRelaunch(const UpdateItem& item, std::function<void()> install) {
  if (!mustNotInterrupt() && !processingMeetings()) return false;
  qCInfo(lcUpdaterDelegate).noquote()
      << QStringLiteral("brevio updater: relaunch for %1 postponed until the meeting work ends").arg(item.displayVersion);
  QCoro::connect(waitThenInstall(mustNotInterrupt, processingMeetings, std::move(install)), this, [] {});
  return true;
}

QCoro::Task<void> BrevioUpdater::waitThenInstall(std::function<bool()> mustNotInterrupt,
                                                 std::function<bool()> processingMeetings,
                                                 std::function<void()> install) {
  std::optional<Milliseconds> deadline;
  for (;;) {
    if (mustNotInterrupt()) {
      deadline.reset();
    } else {
      const Milliseconds now = Clock::shared().monotonic();
      if (!deadline) deadline = now + Milliseconds(kNoteWorkLimit);
      if (now >= *deadline || !processingMeetings()) break;
    }
    // A cancelled sleep changes nothing: the next poll decides.
    co_await Clock::shared().sleep(Milliseconds(kPollInterval));
  }
  qCInfo(lcUpdaterDelegate).noquote() << "brevio updater: meeting work ended, installing the postponed update";
  install();
}

bool BrevioUpdater::shouldHandleShowingScheduledUpdate(const UpdateItem& item, bool immediateFocus) {
  if (OnboardingOverlay::windowOpen || !immediateFocus || OnboardingOverlay::pending) {
    setAvailableVersion(item.displayVersion);
    return false;
  }
  return true;
}

void BrevioUpdater::willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem&) {
  prepareToShowUpdate(handleShowingUpdate);
}

void BrevioUpdater::prepareToShowUpdate(bool willHandle) {
  if (!willHandle) return;
  if (bringToFront) bringToFront();
}

void BrevioUpdater::modalAlertWillShow() { OnboardingOverlay::modalAlertWillShow(); }

void BrevioUpdater::modalAlertDidShow() { OnboardingOverlay::modalAlertDidShow(); }

void BrevioUpdater::updateSessionWillFinish() {
  setAvailableVersion(std::nullopt);
  applyAppIcon();
}

}  // namespace brevio
