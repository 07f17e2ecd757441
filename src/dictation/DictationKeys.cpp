#include "dictation/DictationController.h"

#include "dictation/DictationCleanup.h"
#include "dictation/DictationDesktop.h"
#include "dictation/DictationHistory.h"
#include "dictation/DictationLog.h"
#include "dictation/engines/DictationEngine.h"
#include "dictation/pill/DictationHUDController.h"

#include <QCoreApplication>

#include <X11/keysym.h>

namespace brevio {
namespace {

constexpr double kTapSeconds = 0.35;
constexpr Milliseconds kSecondTapWindow{400};
constexpr Milliseconds kHandsFreeSilence{120000};
constexpr Milliseconds kSalvagePillLinger{2600};
constexpr Milliseconds kKeyUpWatch{1000};

QString stateName(DictationController::HoldState state) {
  switch (state) {
    case DictationController::HoldState::Idle: return QStringLiteral("idle");
    case DictationController::HoldState::Holding: return QStringLiteral("holding");
    case DictationController::HoldState::PendingLatch: return QStringLiteral("pendingLatch");
    case DictationController::HoldState::Latched: return QStringLiteral("latched");
  }
  return {};
}

}  // namespace

void DictationController::handleKeyEvent(const RawKeyEvent& event) {
  if (!m_armed) return;
  const qint64 key = event.keysym;
  if (event.down)
    m_keysDown.insert(key);
  else
    m_keysDown.remove(key);
  if (event.own) return;  // our own paste, Return and typing
  if (event.down && !event.repeat && !m_armedKey.sentAs(key)) {
    m_lastTypedAt = dictationUptime();
    ++m_userKeyDowns;
    // A modifier alone changes no text (and a held chord's own modifier is no edit).
    if (!modifierBitOfKeysym(key)) ++m_userEditKeyDowns;
  }
  if (key == XK_Escape) {
    if (event.down && !event.repeat) escapePressed();
    return;
  }
  if (key == XK_space && m_armedKey.keyCode != XK_space) {
    if (event.down) {
      if (spaceDuringHold()) return;
    } else if (m_swallowSpaceUp) {
      m_swallowSpaceUp = false;
      updateGrabs();
      return;
    }
  }
  if (!m_armedKey.sentAs(key)) {
    if (event.down && !event.repeat) chordAbortByForeignKey(key);
    return;
  }
  if (event.repeat) return;
  if (onKeyStateChange) onKeyStateChange(event.down);
  if (event.down) {
    // A chord: another modifier that is not the key's own kind is held already.
    bool chord = false;
    if (m_armedKey.holdMaskRaw) {
      for (qint64 held : m_keysDown) {
        if (held == key) continue;
        const std::optional<std::uint64_t> bit = modifierBitOfKeysym(held);
        if (bit && (*bit & m_armedKey.otherModifierMask())) chord = true;
      }
    }
    keyDown(chord);
  } else {
    keyUp();
  }
}

void DictationController::chordAbortByForeignKey(qint64 keysym) {
  if (!m_armedKey.holdMaskRaw) return;
  if (m_holdState != HoldState::Holding && m_holdState != HoldState::PendingLatch) return;
  // Another key of the key's own modifier kind (the other Ctrl) is no chord.
  const std::optional<std::uint64_t> bit = modifierBitOfKeysym(keysym);
  if (bit && !(*bit & m_armedKey.otherModifierMask())) return;
  dictationLog(QStringLiteral("chord abort by a foreign key"));
  abortChord();
}

void DictationController::keyDown(bool chord) {
  qCDebug(lcDictation).noquote() << QStringLiteral("dictation: key down in %1 chord=%2")
                                        .arg(stateName(m_holdState), chord ? QStringLiteral("true") : QStringLiteral("false"));
  switch (m_holdState) {
    case HoldState::Idle:
      if (chord) return;
      // A take during the warm-up records all the same: the engine keeps
      // its audio until the model is there.
      m_keyDownAt = dictationUptime();
      beginHold();
      return;
    case HoldState::Holding:
    case HoldState::Latched: return;
    case HoldState::PendingLatch:
      m_latchPending.reset();
      m_holdState = HoldState::Latched;
      m_latchReleasePending = true;
      enterHandsFree(QStringLiteral("double-tap"));
      return;
  }
}

void DictationController::keyUp() {
  const double held = m_keyDownAt ? dictationUptime() - *m_keyDownAt : -1;
  qCDebug(lcDictation).noquote()
      << QStringLiteral("dictation: key up in %1 held=%2").arg(stateName(m_holdState)).arg(held, 0, 'f', 3);
  switch (m_holdState) {
    case HoldState::Idle:
    case HoldState::PendingLatch: return;
    case HoldState::Holding:
      if (!m_keyDownAt || held >= kTapSeconds)
        endTake();
      else
        enterPendingLatch();
      return;
    case HoldState::Latched:
      if (m_latchReleasePending) {
        m_latchReleasePending = false;
        return;
      }
      endTake();
      return;
  }
}

// Back to idle at once; the take's engine session is cancelled in its turn.
void DictationController::cancelTakeToIdle() {
  m_holdState = HoldState::Idle;
  cancelPendingTimers();
  resetPill();
  const int generation = m_sessionGeneration;
  QPointer<DictationController> self(this);
  chainWork([self, generation]() -> QCoro::Task<void> {
    if (self) co_await self->cancelDictation(generation);
  });
}

void DictationController::cancelPendingTimers() {
  m_latchPending.reset();
  m_latchedTimeout.reset();
  m_keyUpWatch.reset();
  m_latchReleasePending = false;
}

void DictationController::watchForLostKeyUp() {
  QPointer<DictationController> self(this);
  m_keyUpWatch = Clock::shared().schedule(
      kKeyUpWatch,
      [self] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self] {
              if (self) self->checkKeyStillDown();
            },
            Qt::QueuedConnection);
      },
      kKeyUpWatch);
}

void DictationController::checkKeyStillDown() {
  if (m_holdState != HoldState::Holding) {
    m_keyUpWatch.reset();
    return;
  }
  bool known = false;
  for (const qint64 keysym : m_armedKey.keysyms()) {
    const std::optional<bool> down = m_desktop->keyIsDown(keysym);
    if (down && *down) return;
    known = known || down.has_value();
  }
  if (!known) return;
  dictationLog(QStringLiteral("the key is up but its release never arrived — ending the take as a release"));
  m_keysDown.remove(m_armedKey.keyCode);
  keyUp();
}

void DictationController::enterPendingLatch() {
  m_holdState = HoldState::PendingLatch;
  QPointer<DictationController> self(this);
  m_latchPending = Clock::shared().schedule(kSecondTapWindow, [self] {
    if (self) self->pendingLatchExpired();
  });
  updateGrabs();
}

void DictationController::pendingLatchExpired() {
  if (m_holdState != HoldState::PendingLatch) return;
  dictationLog(QStringLiteral("pending latch expired — stray tap dropped"));
  cancelTakeToIdle();
}

bool DictationController::spaceDuringHold() {
  if (m_swallowSpaceUp) return true;
  if (m_holdState != HoldState::Holding) return false;
  m_latchPending.reset();
  m_holdState = HoldState::Latched;
  m_latchReleasePending = true;
  m_swallowSpaceUp = true;
  enterHandsFree(QStringLiteral("Space during a hold"));
  return true;
}

void DictationController::enterHandsFree(const QString& reason) {
  m_hud->state().setPhase(DictationHUDState::Phase::latched);
  QPointer<DictationController> self(this);
  m_hud->state().onConfirm = [self] {
    if (self) self->confirmFromPill();
  };
  m_hud->state().onDiscard = [self] {
    if (self) self->discardHandsFree();
  };
  armHandsFreeTimer();
  updateGrabs();
  dictationLog(QStringLiteral("hands-free (%1) — tap once, Esc, or the pill to finish").arg(reason));
}

void DictationController::armHandsFreeTimer() {
  QPointer<DictationController> self(this);
  m_latchedTimeout = Clock::shared().schedule(kHandsFreeSilence, [self] {
    if (self) self->handsFreeTimedOut();
  });
}

void DictationController::handsFreeTimedOut() {
  if (m_holdState != HoldState::Latched) return;
  const QString text = m_lastPartialText.trimmed();
  if (text.isEmpty()) {
    dictationLog(QStringLiteral("hands-free session timed out after silence — nothing recognized, discarded"));
    discardHandsFree();
    return;
  }
  dictationLog(QStringLiteral("hands-free session timed out after silence — keeping what was recognized"));
  m_holdState = HoldState::Idle;
  cancelPendingTimers();
  resetPill();
  const int generation = m_sessionGeneration;
  QPointer<DictationController> self(this);
  chainWork([self, generation, text]() -> QCoro::Task<void> {
    if (!self) co_return;
    co_await self->cancelDictation(generation);
    if (self) self->salvage(text, generation);
  });
}

void DictationController::confirmFromPill() {
  if (m_holdState == HoldState::Latched) endTake();
}

void DictationController::discardHandsFree() {
  if (m_holdState != HoldState::Latched) return;
  cancelTakeToIdle();
}

bool DictationController::escapePressed() {
  if (m_holdState != HoldState::Idle) {
    cancelTakeToIdle();
    return true;
  }
  if (tapNoticeShowing()) {
    resetPill();
    return true;
  }
  return false;
}

void DictationController::abortChord() {
  if (m_holdState != HoldState::Holding && m_holdState != HoldState::PendingLatch) return;
  cancelTakeToIdle();
}

void DictationController::endTake() {
  m_holdState = HoldState::Idle;
  cancelPendingTimers();
  showProcessing();
  updateGrabs();
  const double releaseUptime = dictationUptime();
  std::optional<DictationTarget> releaseTarget = DictationTarget::capture(*m_desktop, 0.1f);
  const std::optional<double> held = m_keyDownAt ? std::optional<double>(releaseUptime - *m_keyDownAt) : std::nullopt;
  QPointer<DictationController> self(this);
  chainWork([self, held, releaseTarget, releaseUptime]() -> QCoro::Task<void> {
    if (self) co_await self->finishSession(held, releaseTarget, releaseUptime);
  });
}

QCoro::Task<void> DictationController::cancelDictation(int generation) {
  dictationLog(QStringLiteral("cancelDictation from %1 (gen %2 vs %3)")
                   .arg(stateName(m_holdState))
                   .arg(generation)
                   .arg(m_sessionGeneration));
  QPointer<DictationController> self(this);
  if (generation == m_sessionGeneration) {
    m_holdState = HoldState::Idle;
    resetPill();
  }
  if (m_isDictating) {
    m_isDictating = false;
    updateRunActivity();
    co_await cancelEngine(Milliseconds(5000));
    if (!self) co_return;
    resumeMedia();
  }
  if (generation == m_sessionGeneration) {
    m_sessionStartedAt.reset();
    m_lastPartialText.clear();
    m_target.reset();
    dictationLog(QStringLiteral("cancelled — nothing inserted"));
  } else {
    dictationLog(QStringLiteral("cancelled — nothing inserted, and the newer session keeps its own state"));
  }
}

bool DictationController::salvage(const QString& text, int generation) {
  const std::optional<QString> cleaned = cleanupGate(text, std::nullopt);
  if (!cleaned) return false;
  m_history->add(*cleaned);
  dictationLog(QStringLiteral("kept the partial text in the history (%1 characters)").arg(cleaned->size()));
  if (generation == m_sessionGeneration)
    showSalvagePill();
  else
    dictationLog(QStringLiteral("a newer session owns the HUD — the salvage pill is not shown"));
  return true;
}

void DictationController::showSalvagePill() {
  m_hudDismiss.reset();
  m_hud->state().onTapNotice = nullptr;
  m_hud->showHeld(std::nullopt, true);
  QPointer<DictationController> self(this);
  m_hud->state().onCopy = [self] {
    if (self && !self->m_history->entries().isEmpty()) self->m_history->copy(self->m_history->entries().first().id);
  };
  scheduleHide(kSalvagePillLinger);
}

}  // namespace brevio
