// The health of a running recording: the microphone dropping out and coming
// back, the system side's grant, its watchdog, and the user's fix.
#include "meeting/BrevioNotchController.h"
#include "meeting/MeetingEngineNotice.h"

#include "panel/BrevioModel.h"
#include "platform/core/Analytics.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"

#include <QCoreApplication>

namespace brevio {

BREVIO_LOG_CATEGORY(lcHealth, "CallLink")

namespace {

const QString kMicDropped = QStringLiteral(
    "Your microphone dropped out. Everyone else is still being recorded, and yours resumes as soon as it's back.");
const QString kMicBack = QStringLiteral("Your microphone is back.");
const QString kMicMuted = QStringLiteral(
    "Your microphone is muted. Everyone else is still being recorded, and yours resumes when you unmute it.");
const QString kSystemRebuilding = QStringLiteral("System audio went quiet — rebuilding the connection…");
const QString kSystemStuck =
    QStringLiteral("System audio isn't being captured. Stop and start the recording to fix it.");
const QString kOpenSoundSettings = QStringLiteral(
    "Open your desktop's sound settings and make sure the speakers' monitor can be recorded, then try again.");

constexpr Milliseconds kMicBackShown{5000};
constexpr Milliseconds kFirstSystemCheck{800};
constexpr Milliseconds kGrantPoll{2000};
constexpr int kGrantVerdictPoll = 45;
constexpr Milliseconds kSystemRetryPause{3000};
constexpr int kSystemRetryLimit = 14;
constexpr Milliseconds kWatchdogInterval{15000};

std::optional<QString> bannerText(const BrevioModel& model) {
  const auto& banner = model.banner();
  return banner ? std::optional<QString>(banner->text) : std::nullopt;
}

void setBanner(BrevioModel& model, BrevioModel::Banner::Kind kind, const QString& text) {
  BrevioModel::Banner banner;
  banner.kind = kind;
  banner.text = text;
  model.setBanner(banner);
}

template <typename T>
void write(BrevioModel& model, const T& current, const T& value, void (BrevioModel::*setter)(const T&)) {
  if (current != value) (model.*setter)(value);
}

}  // namespace

void BrevioNotchController::installAudioHandlers() {
  QPointer<BrevioNotchController> self(this);
  // The processor reports from its own threads; the handlers hop to the main one.
  m_whisper->onSystemAudioStateChange = [self](bool active) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self, active] { if (self) self->systemAudioStateChanged(active); },
        Qt::QueuedConnection);
  };
  m_whisper->onMicStateChange = [self](MicState state) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self, state] { if (self) self->handleMicState(state); }, Qt::QueuedConnection);
  };
  if (const auto processor = m_whisper->processor()) {
    processor->setOnSystemAudioStateChange(m_whisper->onSystemAudioStateChange);
    processor->setOnMicStateChange(m_whisper->onMicStateChange);
  }
}

void BrevioNotchController::systemAudioStateChanged(bool active) {
  if (m_model.mode() != BrevioModel::Mode::Recording) return;
  write(m_model, m_model.capturingSystemAudio(), active, &BrevioModel::setCapturingSystemAudio);
  write(m_model, m_model.systemAudioResolved(), true, &BrevioModel::setSystemAudioResolved);
  if (active) {
    write(m_model, m_model.systemAudioError(), std::optional<QString>(), &BrevioModel::setSystemAudioError);
    return;
  }
  copySystemAudioError();
  if (m_systemAudioWatchdog && m_systemAudioWatchdog->announced() && bannerText(m_model) == kSystemRebuilding) {
    setBanner(m_model, BrevioModel::Banner::Kind::Problem, kSystemStuck);
    Analytics::track(QStringLiteral("app_error"), QStringLiteral("system_tap_rebuild_failed"));
  }
}

void BrevioNotchController::copySystemAudioError() {
  const auto processor = m_whisper->processor();
  const std::optional<QString> error = processor ? processor->systemAudioHealth().error : std::nullopt;
  write(m_model, m_model.systemAudioError(), error, &BrevioModel::setSystemAudioError);
}

void BrevioNotchController::handleMicState(MicState state) {
  if (m_model.mode() != BrevioModel::Mode::Recording) return;
  const auto& banner = m_model.banner();
  // Which engine transcribes is worth knowing; that the user's own voice is
  // not being recorded is worth knowing first.
  const bool engineNotice = banner && isParakeetMissingNotice(banner->text);
  if (state == MicState::muted) {
    if (!banner || banner->kind == BrevioModel::Banner::Kind::Info || banner->text == kMicDropped || engineNotice)
      setBanner(m_model, BrevioModel::Banner::Kind::Problem, kMicMuted);
    return;
  }
  if (state == MicState::working) {
    // Unmuting needs no word: the user did it.
    if (banner && banner->text == kMicMuted) {
      m_model.setBanner(std::nullopt);
      return;
    }
    if (!banner || banner->text != kMicDropped) return;
    setBanner(m_model, BrevioModel::Banner::Kind::Info, kMicBack);
    const int generation = ++m_micBackGeneration;
    QPointer<BrevioNotchController> self(this);
    // Only the newest "back" banner clears itself; an older timer finds a
    // newer generation and leaves it.
    m_micBackTask = after(kMicBackShown, [self, generation] {
      if (!self || self->m_micBackGeneration != generation) return;
      if (bannerText(self->m_model) == kMicBack) self->m_model.setBanner(std::nullopt);
    });
    return;
  }
  if (!banner || banner->kind == BrevioModel::Banner::Kind::Info || banner->text == kMicDropped ||
      banner->text == kMicMuted || engineNotice)
    setBanner(m_model, BrevioModel::Banner::Kind::Problem, kMicDropped);
}

void BrevioNotchController::startSystemAudioChecks(int64_t generation) {
  cancelSystemAudioTasks();
  QPointer<BrevioNotchController> self(this);
  m_systemAudioCheckTask = SharedTask<Unit>::start([self, generation](CancellationToken token) -> QCoro::Task<Unit> {
    QCoro::Task<void> checking = checkSystemAudioAfterStart(self, generation, token);
    co_await checking;
    co_return Unit{};
  });

  SystemAudioWatchdog::Runner::Engine engine;
  engine.isCapturing = [self] {
    const auto processor = self ? self->m_whisper->processor() : nullptr;
    return processor && processor->systemAudioHealth().active;
  };
  engine.window = [self]() -> std::optional<SystemAudioWatchdog::Window> {
    const auto processor = self ? self->m_whisper->processor() : nullptr;
    return processor ? processor->watchdogWindow() : std::nullopt;
  };
  engine.resetWindow = [self] {
    if (const auto processor = self ? self->m_whisper->processor() : nullptr) processor->resetWatchdogWindow();
  };
  engine.rebuild = [self](const QString& reason) {
    if (const auto processor = self ? self->m_whisper->processor() : nullptr) processor->rebuildSystemTap(reason);
  };
  m_systemAudioWatchdog = std::make_unique<SystemAudioWatchdog::Runner>(
      engine, [self] { return self && self->m_callSignal.active; },
      [self, generation] { return self && self->m_session.isCurrent(generation); },
      [] { return double(Clock::shared().monotonic().count()) / 1000.0; }, kWatchdogInterval,
      [self](const SystemAudioWatchdog::Event& event) {
        if (self) self->handleSystemAudioWatchdog(event);
      });
  m_systemAudioWatchdog->start();
}

void BrevioNotchController::cancelSystemAudioTasks() {
  m_systemAudioCheckTask.cancel();
  m_systemAudioCheckTask = {};
  m_sysRetryTask.cancel();
  m_sysRetryTask = {};
  if (m_systemAudioWatchdog) m_systemAudioWatchdog->stop();
}

QCoro::Task<void> BrevioNotchController::checkSystemAudioAfterStart(QPointer<BrevioNotchController> self,
                                                                    int64_t generation, CancellationToken token) {
  QCoro::Task<bool> sleeping = Clock::shared().sleep(kFirstSystemCheck, token);
  co_await sleeping;
  if (!self || token.isCancelled() || !self->m_session.isCurrent(generation)) co_return;
  BrevioModel& model = self->m_model;
  const auto processor = self->m_whisper->processor();
  const CaptureProcessor::SystemAudioHealth health =
      processor ? processor->systemAudioHealth() : CaptureProcessor::SystemAudioHealth{};
  write(model, model.systemAudioError(), health.error, &BrevioModel::setSystemAudioError);
  if (!health.active) {
    write(model, model.capturingSystemAudio(), false, &BrevioModel::setCapturingSystemAudio);
    write(model, model.systemAudioResolved(), true, &BrevioModel::setSystemAudioResolved);
    co_return;
  }
  // A tap that has not delivered sound yet keeps the side pending.
  write(model, model.capturingSystemAudio(), health.grantProven, &BrevioModel::setCapturingSystemAudio);
  write(model, model.systemAudioResolved(), health.grantProven, &BrevioModel::setSystemAudioResolved);
  QCoro::Task<void> confirming = confirmSystemAudioGrant(self, generation, token);
  co_await confirming;
}

QCoro::Task<void> BrevioNotchController::confirmSystemAudioGrant(QPointer<BrevioNotchController> self,
                                                                 int64_t generation, CancellationToken token) {
  for (int poll = 0;; ++poll) {
    QCoro::Task<bool> sleeping = Clock::shared().sleep(kGrantPoll, token);
    co_await sleeping;
    if (!self || token.isCancelled() || !self->m_session.isCurrent(generation)) co_return;
    const auto processor = self->m_whisper->processor();
    if (!processor) co_return;
    const CaptureProcessor::SystemAudioHealth health = processor->systemAudioHealth();
    if (!health.active) co_return;
    BrevioModel& model = self->m_model;
    if (health.grantProven) {
      write(model, model.capturingSystemAudio(), true, &BrevioModel::setCapturingSystemAudio);
      write(model, model.systemAudioError(), std::optional<QString>(), &BrevioModel::setSystemAudioError);
      write(model, model.systemAudioResolved(), true, &BrevioModel::setSystemAudioResolved);
      co_return;
    }
    if (poll == kGrantVerdictPoll) {
      // The output's monitor is granted whenever it is reachable: a tap that
      // is up and heard only silence means nothing played, not a refusal.
      write(model, model.capturingSystemAudio(), true, &BrevioModel::setCapturingSystemAudio);
      write(model, model.systemAudioResolved(), true, &BrevioModel::setSystemAudioResolved);
      qCInfo(lcHealth) << "System audio: the tap is up and silent so far — nothing has played yet";
      co_return;
    }
  }
}

void BrevioNotchController::handleSystemAudioWatchdog(const SystemAudioWatchdog::Event& event) {
  using Kind = SystemAudioWatchdog::Event::Kind;
  switch (event.kind) {
    case Kind::rebuilding: {
      setBanner(m_model, BrevioModel::Banner::Kind::Problem, kSystemRebuilding);
      Analytics::track(QStringLiteral("app_error"), QStringLiteral("system_tap_silent"));
      const SystemAudioWatchdog::Window& window = event.window;
      const double zeroShare =
          window.systemSamples ? double(window.systemZeroSamples) / double(window.systemSamples) : 0.0;
      qCCritical(lcHealth).noquote() << QStringLiteral(
                                            "System audio was digital silence for %1 s while the mic heard speech (%2 "
                                            "system samples, zero-ratio %3) — rebuilding tap + aggregate")
                                            .arg(QString::number(window.seconds, 'f', 0))
                                            .arg(window.systemSamples)
                                            .arg(QString::number(zeroShare, 'f', 2));
      break;
    }
    case Kind::stuck:
      if (bannerText(m_model) == kSystemStuck) return;
      setBanner(m_model, BrevioModel::Banner::Kind::Problem, kSystemStuck);
      Analytics::track(QStringLiteral("app_error"), QStringLiteral("system_tap_rebuild_failed"));
      qCCritical(lcHealth) << "System audio is still silent after the watchdog rebuild — telling the user to restart "
                              "the recording";
      break;
    case Kind::recovered: {
      const std::optional<QString> text = bannerText(m_model);
      if (text == kSystemRebuilding || text == kSystemStuck) m_model.setBanner(std::nullopt);
      Analytics::track(QStringLiteral("app_error"), QStringLiteral("system_tap_rebuild_ok"));
      qCInfo(lcHealth) << "System audio is being captured again after the watchdog rebuild";
      break;
    }
  }
}

void BrevioNotchController::fixSystemAudio() {
  // Linux has no permission pane for recording the speakers; the desktop's
  // sound settings are where the monitor source is chosen.
  const bool opened = m_services.openSoundSettings && m_services.openSoundSettings();
  if (!opened) setBanner(m_model, BrevioModel::Banner::Kind::Info, kOpenSoundSettings);
  m_sysRetryTask.cancel();
  QPointer<BrevioNotchController> self(this);
  m_sysRetryTask = SharedTask<Unit>::start([self](CancellationToken token) -> QCoro::Task<Unit> {
    QCoro::Task<void> retrying = retrySystemAudio(self, token);
    co_await retrying;
    co_return Unit{};
  });
}

QCoro::Task<void> BrevioNotchController::retrySystemAudio(QPointer<BrevioNotchController> self,
                                                          CancellationToken token) {
  for (int attempt = 0;; ++attempt) {
    QCoro::Task<bool> sleeping = Clock::shared().sleep(kSystemRetryPause, token);
    co_await sleeping;
    if (!self || token.isCancelled()) co_return;
    BrevioModel& model = self->m_model;
    if (model.mode() != BrevioModel::Mode::Recording || model.capturingSystemAudio()) co_return;
    const auto processor = self->m_whisper->processor();
    if (processor && processor->retrySystemAudio()) {
      write(model, model.systemAudioError(), std::optional<QString>(), &BrevioModel::setSystemAudioError);
      write(model, model.capturingSystemAudio(), processor->systemAudioHealth().grantProven,
            &BrevioModel::setCapturingSystemAudio);
      QCoro::Task<void> confirming = confirmSystemAudioGrant(self, self->m_session.generation(), token);
      co_await confirming;
      co_return;
    }
    if (attempt == kSystemRetryLimit) co_return;
  }
}

}  // namespace brevio
