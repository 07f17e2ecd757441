#include "dictation/DictationController.h"

#include "dictation/DictationCleanup.h"
#include "dictation/DictationDesktop.h"
#include "dictation/DictationHistory.h"
#include "dictation/DictationLog.h"
#include "dictation/EngineCalls.h"
#include "dictation/engines/DictationEngine.h"
#include "dictation/KeptDictationAudio.h"
#include "dictation/ParkedTakeTexts.h"
#include "dictation/engines/ParkedTake.h"
#include "dictation/pill/DictationHUDController.h"
#include "speech/whisper/WhisperLargeDownload.h"

namespace brevio {

// One parking: what its wait and its delivery share.
struct DictationController::ParkedWait {
  int generation = 0;
  std::optional<double> releasedAt;
  std::optional<DictationTarget> place;
  bool showWait = false;
  Milliseconds budget{0};
  std::unique_ptr<ClockTimer> timer;  // the wait; the delivery cancels it
};

std::shared_ptr<ParkedTake> DictationController::parkLateFinish(std::shared_ptr<DictationEngine> engine,
                                                                AsyncGate<EngineStop> stopped) {
  auto take = std::make_shared<ParkedTake>();
  take->reason = ParkedTake::Reason::WhisperLong;
  take->parkedFile = engine->keepFinishingAudio();
  auto delivering = [](AsyncGate<EngineStop> finished, AsyncGate<ParkedTake::Outcome> delivery,
                       std::optional<QString> parked) -> QCoro::Task<void> {
    const EngineStop stop = co_await finished.wait();
    if (stop.failed || stop.text.trimmed().isEmpty()) {
      delivery.open(ParkedTake::Failed{rescueParkedDictationAudio(parked)});
      co_return;
    }
    delivery.open(ParkedTake::Delivered{stop.text});
  }(stopped, take->delivery, take->parkedFile);
  Q_UNUSED(delivering);
  return take;
}

void DictationController::parkTake(std::shared_ptr<ParkedTake> take, int generation,
                                   std::optional<double> releaseUptime, std::optional<DictationTarget> target,
                                   double speech) {
  dictationLog(QStringLiteral("take parked until Whisper is ready (%1)").arg(parkedReasonName(take->reason)));
  auto wait = std::make_shared<ParkedWait>();
  wait->generation = generation;
  wait->releasedAt = releaseUptime;
  wait->place = std::move(target);
  wait->showWait = releaseUptime && take->reason != ParkedTake::Reason::WhisperMissing &&
                   generation == m_sessionGeneration;
  wait->budget = parkedWaitBudget(speech);
  if (wait->showWait) {
    m_parkedPillGeneration = generation;
    m_hudDismiss.reset();
    const qint64 elapsed = qint64((dictationUptime() - *releaseUptime) * 1000);
    const Milliseconds remaining(std::max<qint64>(0, wait->budget.count() - elapsed));
    dictationLog(QStringLiteral("waiting up to %1s for Whisper (%2s of speech)")
                     .arg(wait->budget.count() / 1000)
                     .arg(speech, 0, 'f', 0));
    QPointer<DictationController> self(this);
    wait->timer = Clock::shared().schedule(remaining, [self, generation, speech] {
      if (!self || self->m_parkedPillGeneration != generation) return;
      self->m_parkedPillGeneration.reset();
      dictationLog(QStringLiteral("Whisper still not done after the wait — the take goes to the clipboard when it is"));
      if (generation == self->m_sessionGeneration)
        self->showHeldMessage(QStringLiteral("Still transcribing. It will be on your clipboard."),
                              parkedDecodeDeadline(speech) + Milliseconds(5000));
    });
  } else if (generation == m_sessionGeneration) {
    switch (take->reason) {
      case ParkedTake::Reason::WhisperCold:
        showHeldMessage(QStringLiteral("Loading Whisper. Your text will be in the dictation history."));
        break;
      case ParkedTake::Reason::WhisperMissing:
        showHeldMessage(QStringLiteral("Downloading Whisper. Your text will be in the dictation history."));
        break;
      case ParkedTake::Reason::WhisperLong:
        showHeldMessage(QStringLiteral("Transcribing. Your text will be in the dictation history."));
        break;
    }
  }
  auto running = awaitParkedDelivery(std::move(take), std::move(wait));
  Q_UNUSED(running);
}

QCoro::Task<void> DictationController::awaitParkedDelivery(std::shared_ptr<ParkedTake> take,
                                                           std::shared_ptr<ParkedWait> wait) {
  QPointer<DictationController> self(this);
  const ParkedTake::Outcome outcome = co_await take->delivery.wait();
  if (!self) co_return;
  wait->timer.reset();
  const int gen = wait->generation;
  const bool inTime = wait->showWait && m_parkedPillGeneration == gen && wait->releasedAt &&
                      qint64((dictationUptime() - *wait->releasedAt) * 1000) <= wait->budget.count();
  if (m_parkedPillGeneration == gen) m_parkedPillGeneration.reset();

  if (const auto* failed = std::get_if<ParkedTake::Failed>(&outcome)) {
    qCCritical(lcDictation).noquote() << QStringLiteral("dictation: parked take could not be transcribed — recording kept (%1)")
                                             .arg(failed->keptFile.value_or(QStringLiteral("not written")));
    if (gen != m_sessionGeneration) co_return;
    showHeldMessage(parkedFailureMessage(WhisperLargeDownload::shared().status()));
    const std::optional<QString> kept = failed->keptFile;
    m_hud->state().onTapNotice = [self, take, kept, gen] {
      if (!self) return;
      self->resetPill();
      if (!take->retry) return;
      auto running = self->retryParkedTake(take, kept, gen);
      Q_UNUSED(running);
    };
    updateGrabs();
    co_return;
  }
  const QString text = std::get<ParkedTake::Delivered>(outcome).text;
  if (!wait->showWait) {
    if (salvage(text, gen))
      removeParkedDictationAudio(take->parkedFile);
    else if (gen == m_sessionGeneration)
      showHeldMessage(QStringLiteral("Nothing understood, try again"));
    co_return;
  }
  const std::optional<QString> cleaned = cleanupGate(text, std::nullopt);
  if (!cleaned) {
    if (gen == m_sessionGeneration) showHeldMessage(QStringLiteral("Nothing understood, try again"));
    co_return;
  }
  if (!inTime) {
    m_history->add(*cleaned);
    deliverLate(*cleaned, gen, 0);
    removeParkedDictationAudio(take->parkedFile);
    co_return;
  }
  // Pasted only where the user still is, and only when they did nothing since.
  // Against the target the insertion settled on where it has one: that look
  // waited for a slow program to name its focus, where one quick look would
  // take a busy program for another place.
  auto placeCheck = [self, wait](const std::optional<DictationTarget>& settled) {
    if (!self || !wait->releasedAt) return false;
    if (qint64((dictationUptime() - *wait->releasedAt) * 1000) > wait->budget.count()) return false;
    const std::optional<DictationTarget> current = settled ? settled : DictationTarget::capture(*self->m_desktop, 0.1f);
    const bool sameFocus = wait->place && current && DictationTarget::isSamePlace(*wait->place, *current);
    const bool acted =
        userActedSince(*wait->releasedAt, self->m_lastTypedAt, self->m_desktop->secondsSinceLastClick());
    const bool result = wait->generation == self->m_sessionGeneration &&
                        self->m_interruptedThrough < wait->generation && sameFocus && !acted;
    dictationLog(QStringLiteral("parked take came back — %1 (same focus %2, acted %3)")
                     .arg(result ? QStringLiteral("same place, pasting") : QStringLiteral("not pasted"),
                          sameFocus ? QStringLiteral("true") : QStringLiteral("false"),
                          acted ? QStringLiteral("true") : QStringLiteral("false")));
    return result;
  };
  co_await deliver(*cleaned, gen, placeCheck, false);
  if (!self) co_return;
  if (m_hud->state().displayedPhase == DictationHUDState::Phase::inserting && !m_awaitingInsertion &&
      gen == m_sessionGeneration)
    resetPill();
  removeParkedDictationAudio(take->parkedFile);
}

QCoro::Task<void> DictationController::retryParkedTake(std::shared_ptr<ParkedTake> take, std::optional<QString> keptFile,
                                                       int generation) {
  QPointer<DictationController> self(this);
  std::shared_ptr<ParkedTake> next = co_await take->retry(keptFile);
  if (next && self) parkTake(next, generation, std::nullopt, std::nullopt, 0);
}

}  // namespace brevio
