// Reactions to calls: the suggestion to record outside a recording, the call
// prompt, the pre-roll, and the auto-stop a while after a call-linked
// recording's call hung up.
#include "meeting/BrevioNotchController.h"

#include "panel/BrevioModel.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/desktop/ScreenLayer.h"
#include "screen/ScreenContextSession.h"

namespace brevio {

BREVIO_LOG_CATEGORY(lcCalls, "CallLink")

namespace {

constexpr Milliseconds kCallWatchPeriod{2000};
constexpr Milliseconds kDiscardWaitStep{250};

// Settings that default to on: absent or not a Bool counts as true.
bool settingOn(const QString& key) {
  const QVariant value = UserDefaults::standard().value(key);
  return value.typeId() != QMetaType::Bool || value.toBool();
}

}  // namespace

void BrevioNotchController::callStateChanged(bool active, const std::optional<QString>& appName,
                                             const std::optional<QString>& bundleID) {
  m_callSignal = CallSignal{active, appName, bundleID};
  if (!active) {
    m_suppressCallSuggestion = false;
    m_callPromptDismissed = false;
    if (m_services.hideCallPrompt) m_services.hideCallPrompt();
  }
  updatePreRoll();
  updateCallWatch();

  if (m_model.mode() == BrevioModel::Mode::Recording) {
    if (active) {
      m_session.setCallSeen();
      if (m_screenContext) m_screenContext->updateSource(bundleID, appName);
      if (m_hangupTask.isValid()) {
        qCInfo(lcCalls) << "Call capture back within the grace period — auto-stop cancelled";
        m_hangupTask.cancel();
      }
      m_hangupTask = {};
    } else if (m_session.callLinked() && m_session.callSeen()) {
      qCInfo(lcCalls) << "Call capture ended during a call-linked recording — auto-stop in 10 s";
      startHangupGrace();
    } else if (!m_session.callLinked() && m_session.callSeen()) {
      qCInfo(lcCalls) << "Call capture ended but this recording is not call-linked — leaving it running";
    }
    return;
  }

  const bool suggest = active && !m_suppressCallSuggestion;
  const std::optional<QString> name = suggest ? appName : std::nullopt;
  const std::optional<QString> bundle = suggest ? bundleID : std::nullopt;
  if (m_model.callActive() == suggest && m_model.callAppName() == name && m_model.callAppBundleID() == bundle) return;
  m_model.setCallActive(suggest);
  m_model.setCallAppName(name);
  m_model.setCallAppBundleID(bundle);
  refreshSurface();
  updateCallPrompt();
}

void BrevioNotchController::closeCallPrompt() {
  m_callPromptDismissed = true;
  if (m_services.hideCallPrompt) m_services.hideCallPrompt();
}

void BrevioNotchController::updateCallPrompt() {
  const std::optional<ScreenGeometry> screen = screenUnderMouse();
  const std::optional<ScreenGeometry> notch = notchScreen();
  const bool shows = settingOn(QStringLiteral("callPromptEnabled")) && m_model.mode() != BrevioModel::Mode::Recording &&
                     m_model.callActive() && !m_callPromptDismissed && screen && !usesFloatingPanel() &&
                     !(notch && notch->name == screen->name);
  if (!shows) {
    if (m_services.hideCallPrompt) m_services.hideCallPrompt();
    return;
  }
  if (m_services.showCallPrompt) m_services.showCallPrompt(screen->name, m_model.callAppName(), m_model.callAppBundleID());
}

void BrevioNotchController::updatePreRoll() {
  if (!m_services.setPreRollWanted) return;
  const bool wanted = settingOn(QStringLiteral("preRollEnabled")) && m_model.mode() != BrevioModel::Mode::Recording &&
                      m_session.phase() != RecordingSession::Phase::tearingDown && m_callSignal.active;
  m_services.setPreRollWanted(wanted);
}

void BrevioNotchController::updateCallWatch() {
  if (!m_callSignal.active || m_model.mode() == BrevioModel::Mode::Recording) {
    m_callWatch.cancel();
    m_callWatch = {};
    return;
  }
  if (m_callWatch.isValid() && !m_callWatch.isDone()) return;
  QPointer<BrevioNotchController> self(this);
  m_callWatch = SharedTask<Unit>::start([self](CancellationToken token) -> QCoro::Task<Unit> {
    while (true) {
      QCoro::Task<bool> sleeping = Clock::shared().sleep(kCallWatchPeriod, token);
      co_await sleeping;
      if (!self || token.isCancelled()) co_return Unit{};
      if (!self->m_callSignal.active || self->m_model.mode() == BrevioModel::Mode::Recording) co_return Unit{};
      // The prompt follows the pointer to another screen; a pre-roll that
      // did not start is tried again.
      self->updateCallPrompt();
      self->updatePreRoll();
    }
  });
}

void BrevioNotchController::startHangupGrace() {
  m_hangupTask.cancel();
  QPointer<BrevioNotchController> self(this);
  const int64_t generation = m_session.generation();
  m_hangupTask = SharedTask<Unit>::start([self, generation](CancellationToken token) -> QCoro::Task<Unit> {
    QCoro::Task<void> waiting = hangupGrace(self, generation, token);
    co_await waiting;
    co_return Unit{};
  });
}

QCoro::Task<void> BrevioNotchController::hangupGrace(QPointer<BrevioNotchController> self, int64_t generation,
                                                     CancellationToken token) {
  QCoro::Task<bool> sleeping = Clock::shared().sleep(kHangupGrace, token);
  co_await sleeping;
  auto stillWanted = [&] {
    return self && !token.isCancelled() && self->m_model.mode() == BrevioModel::Mode::Recording &&
           self->m_session.generation() == generation && self->m_session.callLinked();
  };
  if (!stillWanted()) co_return;
  // An open discard window decides first: undone, the stop follows; gone
  // through, there is nothing left to stop.
  while (self && self->m_model.discardPending() && !token.isCancelled()) {
    QCoro::Task<bool> stepping = Clock::shared().sleep(kDiscardWaitStep, token);
    co_await stepping;
  }
  if (!stillWanted()) co_return;
  self->m_session.clearCallLinked();
  qCInfo(lcCalls) << "Auto-stopping the recording after hang-up";
  self->stopRecording();
}

}  // namespace brevio
