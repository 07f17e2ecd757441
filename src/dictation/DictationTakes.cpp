#include "dictation/DictationController.h"

#include "dictation/DeadlineRace.h"
#include "dictation/DictationCleanup.h"
#include "dictation/EngineCalls.h"
#include "dictation/DictationDesktop.h"
#include "dictation/DictationHistory.h"
#include "dictation/DictationInterruptions.h"
#include "dictation/DictationLog.h"
#include "dictation/audio/MediaPauser.h"
#include "dictation/engines/DictationEngine.h"
#include "dictation/pill/DictationHUDController.h"
#include "panel/BrevioModel.h"
#include "platform/core/Analytics.h"
#include "platform/core/ThreadContext.h"
#include "platform/desktop/DesktopApplications.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace brevio {
namespace {

constexpr Milliseconds kCancelDeadline{5000};


QString latencyBucket(double seconds) {
  if (seconds < 0.3) return QStringLiteral("<300ms");
  if (seconds < 0.6) return QStringLiteral("300-600ms");
  if (seconds < 1) return QStringLiteral("600-1000ms");
  if (seconds < 2) return QStringLiteral("1-2s");
  if (seconds < 4) return QStringLiteral("2-4s");
  return QStringLiteral("4s+");
}

QString takeLengthBucket(double seconds) {
  if (seconds < 5) return QStringLiteral("<5s");
  if (seconds < 15) return QStringLiteral("5-15s");
  if (seconds < 30) return QStringLiteral("15-30s");
  return QStringLiteral("30s+");
}

QScreen* screenOfBounds(const std::optional<QRectF>& bounds) {
  if (!bounds) return nullptr;
  for (QScreen* screen : QGuiApplication::screens())
    if (screen->geometry().contains(bounds->center().toPoint())) return screen;
  return nullptr;
}

}  // namespace

Milliseconds decodeDeadline(double speechSeconds) {
  const double speech = std::isnan(speechSeconds) ? 0 : std::max(0.0, speechSeconds);
  return Milliseconds(qint64(std::min(25.0, 4 + 0.4 * speech) * 1000));
}

Milliseconds DictationController::startDeadline() const { return Milliseconds(3000); }

std::optional<QString> DictationController::blockedFrontmostApp() {
  const QStringList blocked = dictationBlockedApps();
  if (blocked.isEmpty()) return std::nullopt;
  const std::optional<FrontApplication> front = m_desktop->frontApplication();
  if (!front || !front->appID) return std::nullopt;
  for (const QString& entry : blocked)
    if (frontIsOf(entry, *front)) return front->appID;
  return std::nullopt;
}

bool DictationController::frontIsOf(const QString& listed, const FrontApplication& front) {
  const WindowProgram window{front.appID.value_or(QString()), front.instance, front.executable};
  return DesktopApplications::windowIsOf(listed, window, DesktopApplications::installedCached());
}

void DictationController::beginHold() {
  m_holdState = HoldState::Holding;
  watchForLostKeyUp();
  const int generation = ++m_sessionGeneration;
  m_lastPartialText.clear();
  m_target = DictationTarget::capture(*m_desktop, 0.1f);
  m_hudDismiss.reset();
  m_latchPending.reset();
  DictationHUDState& pill = m_hud->state();
  if (pill.onScreen) m_hud->hide();
  pill.setPhase(DictationHUDState::Phase::listening);
  pill.voiceFrames.clear();
  pill.setLevel(0);
  m_hud->show(screenOfBounds(m_target ? m_target->windowBounds : std::nullopt));
  updateGrabs();
  QPointer<DictationController> self(this);
  chainWork([self, generation]() -> QCoro::Task<void> {
    if (self) co_await self->startSession(generation);
  });
}

QCoro::Task<void> DictationController::startSession(int generation) {
  if (m_isDictating) co_return;
  QPointer<DictationController> self(this);
  const auto current = [&] { return self && generation == self->m_sessionGeneration; };
  const auto backToIdle = [&] {
    if (!current()) return;
    m_holdState = HoldState::Idle;
    resetPill();
  };
  if (m_model.mode() == BrevioModel::Mode::Recording) {
    dictationLog(QStringLiteral("refused — a meeting recording is active"));
    backToIdle();
    if (current()) showHeldMessage(QStringLiteral("Dictation is off while a meeting records"));
    co_return;
  }
  if (const std::optional<QString> blocked = blockedFrontmostApp()) {
    dictationLog(QStringLiteral("refused — %1 is on the block list").arg(*blocked));
    backToIdle();
    co_return;
  }
  dictationLog(QStringLiteral("session on %1").arg(m_engineName));
  if (!m_engine) {
    backToIdle();
    co_return;
  }

  // The start wrapper: readiness first, then the session with our update handler.
  std::shared_ptr<DictationEngine> engine = m_engine;
  DictationEngine::UpdateHandler onUpdate = [self](const DictationUpdate& update) {
    postTo(QCoreApplication::instance(), [self, update] {
      if (self) self->handleEngineUpdate(update);
    });
  };
  const std::optional<EngineStart> result =
      co_await awaitWithDeadline(startDeadline(), startEngineSession(engine, std::move(onUpdate)));
  if (!self) co_return;
  if (!result) {
    qCCritical(lcDictation).noquote() << QStringLiteral("dictation: engine did not start in time — cancelled");
    auto running = cancelEngineSession(engine);
    Q_UNUSED(running);
    backToIdle();
    co_return;
  }
  switch (result->outcome) {
    case EngineStart::Outcome::started:
      if (current() && m_holdState != HoldState::Idle) {
        m_isDictating = true;
        updateRunActivity();
        m_audioLimitHandled = false;
        m_sessionStartedAt = dictationUptime();
        m_media->pause();
        co_return;
      }
      dictationLog(QStringLiteral("the session opened after the key was released — discarded (gen %1 vs %2, state %3)")
                       .arg(generation)
                       .arg(m_sessionGeneration)
                       .arg(m_holdState == HoldState::Idle ? QStringLiteral("idle") : QStringLiteral("busy")));
      co_await cancelEngine(kCancelDeadline);
      backToIdle();
      co_return;
    case EngineStart::Outcome::notReady:
      dictationLog(QStringLiteral("refused — speech model still downloading"));
      warmUp();
      backToIdle();
      if (current()) showHeldMessage(QStringLiteral("The speech model is still loading. Try again in a moment."));
      co_return;
    case EngineStart::Outcome::staleSession:
      qCCritical(lcDictation).noquote()
          << QStringLiteral("dictation: the engine still held a session nobody owns — clearing it");
      co_await cancelEngine(kCancelDeadline);
      backToIdle();
      co_return;
    case EngineStart::Outcome::failed:
      qCCritical(lcDictation).noquote() << QStringLiteral("dictation: could not start: ") + result->failure;
      backToIdle();
      if (current()) {
        Analytics::track(QStringLiteral("app_error"), QStringLiteral("mic_start_failed"));
        showSalvagePill();
      }
      co_return;
  }
}

QCoro::Task<void> DictationController::cancelEngine(Milliseconds deadline) {
  std::shared_ptr<DictationEngine> engine = m_engine;
  if (!engine) co_return;
  co_await awaitWithDeadline(deadline, cancelEngineSession(engine));
}

void DictationController::handleEngineUpdate(const DictationUpdate& update) {
  if (!m_isDictating) return;
  if (update.fault) {
    interrupt(InterruptionReason::other(*update.fault));
    return;
  }
  DictationHUDState& pill = m_hud->state();
  pill.appendFrames(update.frames);
  pill.setLevel(update.level);
  const QString partial = update.partialText();
  if (partial.isEmpty()) {
    m_lastPartialText.clear();
  } else {
    if (partial != m_lastPartialText && m_holdState == HoldState::Latched) armHandsFreeTimer();
    m_lastPartialText = partial;
  }
  if (update.limitReached && !m_audioLimitHandled && m_holdState != HoldState::Idle) {
    m_audioLimitHandled = true;
    dictationLog(DictationDiagnostic::RetainedAudioCapReached{});
    endTake();
  }
}

void DictationController::showProcessing() {
  clearPillActions();
  m_hud->state().setPhase(DictationHUDState::Phase::inserting);
  m_hudDismiss.reset();
  const double speech = m_sessionStartedAt ? dictationUptime() - *m_sessionStartedAt : 0;
  scheduleHide(decodeDeadline(speech) + Milliseconds(500));
}

void DictationController::scheduleHide(Milliseconds after, bool reset) {
  QPointer<DictationController> self(this);
  m_hudDismiss = Clock::shared().schedule(after, [self, reset] {
    if (!self) return;
    // Posted: the timer being run is the one this replaces.
    postTo(self, [self, reset] {
      if (!self) return;
      if (reset) {
        self->resetPill();
      } else {
        self->m_hudDismiss.reset();
        self->m_hud->hide();
        self->updateGrabs();
      }
    });
  });
}

void DictationController::showHeldMessage(const QString& message, Milliseconds linger) {
  m_hudDismiss.reset();
  m_hud->state().onTapNotice = nullptr;
  m_hud->showHeld(message, false);
  m_hud->state().onCopy = nullptr;
  scheduleHide(linger);
}

void DictationController::releasePillAfterFinish(int generation) {
  if (m_hud->state().displayedPhase == DictationHUDState::Phase::inserting && !m_awaitingInsertion &&
      m_parkedPillGeneration != generation)
    resetPill();
}

void DictationController::endInsertionWait(int generation) {
  if (!m_awaitingInsertion || m_insertionGeneration != generation) return;
  m_awaitingInsertion = false;
  if (m_hud->state().displayedPhase == DictationHUDState::Phase::inserting) {
    m_hudDismiss.reset();
    m_hud->hide();
  }
}

bool DictationController::tapNoticeShowing() const {
  const DictationHUDState& pill = m_hud->state();
  return pill.onTapNotice && pill.onScreen && pill.displayedPhase == DictationHUDState::Phase::held;
}

void DictationController::clearPillActions() {
  m_hud->state().onConfirm = nullptr;
  m_hud->state().onDiscard = nullptr;
}

QCoro::Task<void> DictationController::finishSession(std::optional<double> held,
                                                     std::optional<DictationTarget> releaseTarget,
                                                     double releaseUptime) {
  Q_UNUSED(releaseTarget);
  if (!m_isDictating) co_return;
  QPointer<DictationController> self(this);
  const int generation = m_sessionGeneration;
  const double finishUptime = dictationUptime();
  m_isDictating = false;
  m_isFinishing = true;
  updateRunActivity();
  const double speech = m_sessionStartedAt ? finishUptime - *m_sessionStartedAt : 0;
  m_sessionStartedAt.reset();
  std::shared_ptr<DictationEngine> engine = m_engine;

  // The finish goes on past its deadline: a long take's text still comes.
  AsyncGate<EngineStop> stopped;
  auto finishing = [](std::shared_ptr<DictationEngine> owner, AsyncGate<EngineStop> gate) -> QCoro::Task<void> {
    gate.open(co_await finishEngineSession(std::move(owner)));
  }(engine, stopped);
  Q_UNUSED(finishing);
  const std::optional<EngineStop> result = co_await awaitWithDeadline(
      decodeDeadline(speech), [](AsyncGate<EngineStop> gate) -> QCoro::Task<EngineStop> {
        co_return co_await gate.wait();
      }(stopped));
  if (!self) co_return;
  // An engine still stuck in its finish is not asked again: the answer
  // would wait behind it.
  DictationTakeReport report;
  if (result) {
    report = co_await engine->lastTake();
    if (!self) co_return;
  }
  const auto current = [&] { return generation == m_sessionGeneration; };

  // The partial text of a take that failed or ran out of time.
  const auto salvagePartial = [&]() {
    if (!report.liveTrusted) m_lastPartialText.clear();
    const QString partial = m_lastPartialText.trimmed();
    if (salvage(partial, m_sessionGeneration)) {
      m_lastPartialText.clear();
      return true;
    }
    return false;
  };
  const auto tail = [&] {
    if (report.inputFallbackNotice && current()) showHeldMessage(*report.inputFallbackNotice);
    releasePillAfterFinish(generation);
    resumeMedia();
    m_isFinishing = false;
    updateRunActivity();
  };

  if (!result) {
    qCCritical(lcDictation).noquote()
        << QStringLiteral("dictation: engine did not finish within %1s for %2s of speech — its audio is kept and its text comes when it is done")
               .arg(decodeDeadline(speech).count() / 1000)
               .arg(speech, 0, 'f', 1);
    m_lastPartialText.clear();
    parkTake(parkLateFinish(engine, stopped), generation, releaseUptime, releaseTarget, speech);
    tail();
    co_return;
  }
  if (result->failed) {
    qCCritical(lcDictation).noquote() << QStringLiteral("dictation: could not finish: ") + result->text;
    if (!salvagePartial() && current()) showHeldMessage(QStringLiteral("Nothing understood, try again"));
    tail();
    co_return;
  }

  if (result->text.isEmpty()) {
    if (report.parkedTake) {
      parkTake(report.parkedTake, generation, releaseUptime, releaseTarget, speech);
    } else {
      dictationLog(DictationDiagnostic::FinalTextEmpty{0});
      dictationLog(QStringLiteral("nothing was understood"));
      bool shown = false;
      if (report.lastSilentTake) {
        SilentDictationTake silent = *report.lastSilentTake;
        if (held && *held > silent.seconds) {
          silent.seconds = *held;
          silent.reason = silentTakeReason(silent.audioSeconds, held);
        }
        Analytics::trackDictationSilent(silent);
        if (silent.reason == SilentTakeReason::Tapped) {
          showHeldMessage(QStringLiteral("Hold the key while you speak"));
          shown = true;
        }
      }
      if (!shown && report.lastSilentInputName) {
        showHeldMessage(QStringLiteral("No audio from ") + *report.lastSilentInputName);
        shown = true;
      }
      if (!shown && report.lastUnrecoveredAudioFile) {
        dictationLog(QStringLiteral("the lost take is on disk (%1)").arg(*report.lastUnrecoveredAudioFile));
        showHeldMessage(QStringLiteral("Nothing understood — recording kept"));
        shown = true;
      }
      if (!shown && current()) showHeldMessage(QStringLiteral("Nothing understood, try again"));
    }
    tail();
    co_return;
  }

  const std::optional<QString> cleaned = cleanupGate(result->text, report.lastLanguage);
  if (!cleaned) {
    dictationLog(DictationDiagnostic::DroppedByCleanup{long(result->text.size())});
    releasePillAfterFinish(generation);
    resumeMedia();
    m_isFinishing = false;
    updateRunActivity();
    co_return;
  }
  if (m_interruptedThrough >= generation) {
    dictationLog(QStringLiteral(
        "the session was interrupted while it was still decoding — kept in the history, nothing inserted"));
    salvage(*cleaned, generation);
    releasePillAfterFinish(generation);
    resumeMedia();
    m_isFinishing = false;
    updateRunActivity();
    co_return;
  }
  const double readyUptime = dictationUptime();
  const std::optional<double> pasteUptime = co_await deliver(*cleaned, generation, nullptr, true);
  if (!self) co_return;
  if (pasteUptime) {
    runPastedHook();
    if (report.lastTakePhases)
      dictationLog(takePhaseLine(*report.lastTakePhases,
                                 TakeStamps{releaseUptime, finishUptime, readyUptime, *pasteUptime, speech}));
    if (report.lastTakeProfile) {
      const QString compute = QStringList{QStringLiteral("ane"), QStringLiteral("gpu"), QStringLiteral("apple")}.contains(
                                  report.lastTakeProfile->compute)
                                  ? report.lastTakeProfile->compute
                                  : QStringLiteral("other");
      const QString engineWord = report.routeSummary ? brevio::engineName(report.routeSummary->engine)
                                 : m_builtEngineKind ? dictationEngineChoiceName(*m_builtEngineKind)
                                                     : QStringLiteral("other");
      Analytics::track(QStringLiteral("dictation_latency"),
                       QStringList{latencyBucket(*pasteUptime - releaseUptime),
                                   report.lastTakeProfile->cold ? QStringLiteral("cold") : QStringLiteral("warm"),
                                   compute, takeLengthBucket(speech), engineWord, routeSummaryText(report.routeSummary)}
                           .join(u'/'));
    }
  }
  Analytics::trackDictationUsed(report.lastLanguage);
  tail();
}

}  // namespace brevio
