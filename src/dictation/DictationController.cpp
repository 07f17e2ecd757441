#include "dictation/DictationController.h"

#include "dictation/DeadlineRace.h"
#include "dictation/DictationCleanup.h"
#include "dictation/EngineCalls.h"
#include "dictation/DictationDesktop.h"
#include "dictation/DictationHistory.h"
#include "dictation/DictationInterruptions.h"
#include "dictation/DictationLog.h"
#include "dictation/engines/DictationEngine.h"
#include "dictation/DictationEngineFactory.h"
#include "dictation/audio/DictationEnginePool.h"
#include "dictation/audio/MediaPauser.h"
#include "dictation/audio/DictationMicTap.h"
#include "dictation/pill/DictationHUDController.h"
#include "panel/BrevioModel.h"
#include "platform/core/RunActivity.h"
#include "platform/core/ThreadContext.h"
#include "platform/core/UserDefaults.h"
#include "speech/parakeet/ParakeetModel.h"
#include "speech/whisper/WhisperModelFiles.h"

#include <QCoreApplication>

#include <X11/keysym.h>

namespace brevio {
namespace {

QPointer<DictationController> g_current;
std::function<void()> g_pastedHook;

constexpr char kDictationEnabledKey[] = "dictationM1Enabled";

}  // namespace

DictationController::Parts::Parts() = default;
DictationController::Parts::Parts(Parts&&) noexcept = default;
DictationController::Parts& DictationController::Parts::operator=(Parts&&) noexcept = default;
DictationController::Parts::~Parts() = default;

DictationController::DictationController(BrevioModel& model, QObject* parent)
    : DictationController(model, [] {
        Parts parts;
        parts.desktop = makeX11DictationDesktop();
        return parts;
      }(), parent) {}

DictationController::DictationController(BrevioModel& model, Parts parts, QObject* parent)
    : QObject(parent),
      m_model(model),
      m_desktop(parts.desktop ? std::move(parts.desktop) : makeX11DictationDesktop()),
      m_injectedEngine(std::move(parts.injectedEngine)),
      m_history(parts.history ? parts.history : &DictationHistory::shared()),
      m_hud(parts.hud ? std::move(parts.hud) : std::make_unique<DictationHUDController>()),
      m_media(parts.media ? std::move(parts.media) : std::make_unique<MediaPauser>()) {
  m_engine = m_injectedEngine;
  m_armedKey = DictationKey::defaultKey();
  m_chainIdle.open(Unit{});
  g_current = this;
  QPointer<DictationController> self(this);
  m_interruptions = std::make_unique<DictationInterruptions>(
      [self](const InterruptionReason& reason) {
        if (self) self->interrupt(reason);
      },
      [self] {
        if (self) self->handleWake();
      });
}

DictationController::~DictationController() {
  // The key layer goes with the desktop; nothing may call back into us.
  if (m_armed && m_desktop) m_desktop->stopKeys();
  if (m_armed) DictationEnginePool::setBluetoothDefaultHook({});
}

DictationController* DictationController::current() { return g_current.data(); }

void DictationController::setPastedHook(std::function<void()> hook) { g_pastedHook = std::move(hook); }

void DictationController::runPastedHook() {
  if (g_pastedHook) g_pastedHook();
}

void DictationController::buildEngineIfNeeded() {
  if (m_injectedEngine) {
    m_engine = m_injectedEngine;
    m_engineName = m_engine->name();
    return;
  }
  const DictationEngineChoice choice = currentDictationEngineChoice();
  if (m_builtEngineKind == choice && m_engine) return;
  m_engine = makeDictationEngine(choice);
  m_engineName = m_engine->name();
  m_builtEngineKind = choice;
  // The engine's own preparation, holding it weakly.
  auto running = prepareEngine(std::weak_ptr<DictationEngine>(m_engine));
  Q_UNUSED(running);
}

std::optional<DictationController::EnableFailure> DictationController::arm(bool askForAccess) {
  Q_UNUSED(askForAccess);  // no desktop asks for a permission to watch keys
  if (m_armed) return std::nullopt;
  m_armedKey = DictationKey::current();
  QPointer<DictationController> self(this);
  const std::optional<QString> failure = m_desktop->startKeys([self](const RawKeyEvent& event) {
    if (self) self->handleKeyEvent(event);
  });
  if (failure) {
    qCCritical(lcDictation).noquote() << QStringLiteral("dictation: could not watch the keyboard — the key listener stays off");
    m_lastFailure = EnableFailure{EnableFailure::Kind::tapCreationFailed, *failure};
    return m_lastFailure;
  }
  m_armed = true;
  m_lastFailure.reset();
  m_keysDown.clear();
  // An ordinary dictation key would type into the focused program: take it.
  if (!m_armedKey.holdMaskRaw)
    for (const qint64 keysym : m_armedKey.keysyms()) m_desktop->setKeyGrabbed(keysym, true);
  if (!m_injectedEngine && dictationMayUseParakeet()) {
    ParakeetModel& parakeet = ParakeetModel::shared();
    if (parakeet.state() == ParakeetModel::State::NotInstalled) parakeet.refresh();
  }
  buildEngineIfNeeded();
  dictationLog(QStringLiteral("armed on %1 hold — engine %2").arg(m_armedKey.label, m_engineName));
  // The pool calls the hook from its own queue; the controller lives here.
  DictationEnginePool::setBluetoothDefaultHook([self] {
    postTo(QCoreApplication::instance(), [self] {
      if (self) self->rewarmMicrophoneSoon();
    });
  });
  return std::nullopt;
}

void DictationController::rewarmMicrophoneSoon() {
  if (!m_armed) return;
  m_micRewarm = Clock::shared().schedule(Milliseconds(2000), [] {
    auto running = DictationMicTap::make()->warm();
    Q_UNUSED(running);
  });
}

void DictationController::disarm() {
  if (!m_armed) return;
  m_interruptedThrough = std::max(m_interruptedThrough, m_sessionGeneration);
  DictationEnginePool::setBluetoothDefaultHook({});
  m_micRewarm.reset();
  m_desktop->stopKeys();
  m_armed = false;
  m_keysDown.clear();
  if (m_engine) {
    std::shared_ptr<DictationEngine> engine = m_engine;
    chainWork([engine]() -> QCoro::Task<void> { co_await engine->cancelSession(); });
  }
  m_isDictating = false;
  updateRunActivity();
  m_holdState = HoldState::Idle;
  m_keyDownAt.reset();
  cancelPendingTimers();
  m_sessionStartedAt.reset();
  m_lastPartialText.clear();
  m_target.reset();
  resetPill();
  settlePasteboardRestore();
  resumeMedia();
  dictationLog(QStringLiteral("disarmed"));
}

std::optional<DictationController::EnableFailure> DictationController::setEnabled(bool on) {
  UserDefaults& defaults = UserDefaults::standard();
  defaults.set(QLatin1String(kDictationEnabledKey), on);
  if (!defaults.boolean(QLatin1String(kDictationEnabledKey))) {
    disarm();
    return std::nullopt;
  }
  const std::optional<EnableFailure> failure = arm(true);
  if (!failure) {
    warmUp();
    return std::nullopt;
  }
  defaults.set(QLatin1String(kDictationEnabledKey), false);
  dictationLog(QStringLiteral("turning it on failed (%1) — the switch goes back off")
                   .arg(failure->kind == EnableFailure::Kind::accessibilityDenied ? QStringLiteral("accessibilityDenied")
                                                                                   : QStringLiteral("tapCreationFailed")));
  return failure;
}

void DictationController::rearm() {
  m_pendingEngineSwap.reset();
  const bool enabled = UserDefaults::standard().boolean(QLatin1String(kDictationEnabledKey));
  disarm();
  if (!enabled) return;
  if (!m_builtEngineKind || *m_builtEngineKind != currentDictationEngineChoice()) {
    m_prepareTask.reset();
  }
  if (!UserDefaults::standard().boolean(QLatin1String(kDictationEnabledKey))) return;
  if (!arm(false)) warmUp();
}

bool DictationController::takeIsBusy() const {
  return m_isDictating || m_isFinishing || m_holdState != HoldState::Idle || m_pendingRestore || m_chainRunning;
}

void DictationController::scheduleEngineSwap() {
  if (m_pendingEngineSwap) return;
  QPointer<DictationController> self(this);
  // Polls every half second until no take is busy, then re-arms.
  m_pendingEngineSwap = Clock::shared().schedule(
      Milliseconds(0),
      [self] {
        if (!self || self->takeIsBusy()) return;
        postTo(self, [self] {
          // A key may have gone down since the poll: the swap waits for
          // its take rather than dropping it.
          if (!self || self->takeIsBusy()) return;
          self->m_pendingEngineSwap.reset();
          // Parakeet's state moves without changing which engine
          // dictation builds (a failed install under a Whisper choice):
          // the keys stay watched, since re-arming would drop a key
          // going down at that moment.
          if (self->m_armed && !self->m_injectedEngine && self->m_builtEngineKind == currentDictationEngineChoice()) {
            dictationLog(QStringLiteral("engine unchanged: no re-arm"));
            return;
          }
          dictationLog(QStringLiteral("re-arming for engine %1")
                           .arg(dictationPrefersParakeet() ? QStringLiteral("parakeet") : QStringLiteral("whisper")));
          self->rearm();
        });
      },
      Milliseconds(500));
}

void DictationController::refreshEngineChoice() {
  if (m_injectedEngine) return;
  buildEngineIfNeeded();
}

void DictationController::warmUp() {
  if (m_prepareTask || !m_engine) return;
  const int generation = ++m_warmGeneration;
  std::shared_ptr<DictationEngine> engine = m_engine;
  m_prepareTask = SharedTask<Unit>::start([engine](CancellationToken) -> QCoro::Task<Unit> {
    co_await engine->prepare();
    co_return Unit{};
  });
  auto running = finishWarmUp(*m_prepareTask, generation);
  Q_UNUSED(running);
}

QCoro::Task<void> DictationController::finishWarmUp(SharedTask<Unit> task, int generation) {
  QPointer<DictationController> self(this);
  co_await task.settle();
  if (!self || m_warmGeneration != generation) co_return;
  m_prepareTask.reset();
}

QCoro::Task<std::optional<QString>> DictationController::modelStatus() {
  std::shared_ptr<DictationEngine> engine = m_engine;
  if (engine && co_await engine->isReady()) co_return std::nullopt;
  if (currentDictationEngineChoice() == DictationEngineChoice::parakeet)
    co_return QStringLiteral("Loading the Parakeet model.");
  if (whisperModelIsComplete(QLatin1String(kWhisperLarge))) co_return QStringLiteral("Loading the speech model.");
  co_return QStringLiteral("Downloading the speech model.");
}

void DictationController::updateRunActivity() {
  const bool running = m_isDictating || m_isFinishing;
  if (running)
    activeRunActivities().insert(RunActivity::Dictating);
  else
    activeRunActivities().remove(RunActivity::Dictating);
  m_interruptions->setTakeRunning(running);
}

void DictationController::resetPill() {
  clearPillActions();
  m_awaitingInsertion = false;
  m_hudDismiss.reset();
  m_hud->hide();
  updateGrabs();
}

void DictationController::updateGrabs() {
  if (!m_armed) return;
  const bool grabSpace = m_holdState == HoldState::Holding || m_swallowSpaceUp;
  const bool grabEscape = m_holdState != HoldState::Idle || tapNoticeShowing();
  if (m_armedKey.keyCode != XK_space) m_desktop->setKeyGrabbed(XK_space, grabSpace);
  m_desktop->setKeyGrabbed(XK_Escape, grabEscape);
}

void DictationController::interrupt(const InterruptionReason& reason) {
  if (m_holdState == HoldState::Idle && !m_isDictating && !m_isFinishing && !m_pendingRestore &&
      !m_parkedPillGeneration)
    return;
  dictationLog(QStringLiteral("interrupted — %1").arg(reason.text()));
  m_holdState = HoldState::Idle;
  m_keyDownAt.reset();
  cancelPendingTimers();
  m_followThrough.cancel();
  m_interruptedThrough = std::max(m_interruptedThrough, m_sessionGeneration);
  ++m_sessionGeneration;
  m_target.reset();
  m_sessionStartedAt.reset();
  resetPill();
  settlePasteboardRestore();
  resumeMedia();
  if (m_isDictating) {
    m_isDictating = false;
    updateRunActivity();
    auto running = cancelEngineSession(m_engine);
    Q_UNUSED(running);
  }
  const QString partial = m_lastPartialText.trimmed();
  m_lastPartialText.clear();
  if (const std::optional<QString> cleaned = cleanupGate(partial, std::nullopt)) m_history->add(*cleaned);
  // The process ends right after: what was kept must be on disk first.
  if (reason.kind == InterruptionReason::Kind::quitting) m_history->waitForSaves();
  if (reason.kind != InterruptionReason::Kind::other) return;
  showSalvagePill();
}

void DictationController::handleWake() {
  DictationEnginePool::drop(QStringLiteral("the computer woke from sleep"));
  if (m_armed && !m_desktop->keysWork()) {
    dictationLog(QStringLiteral("the key listener was off after wake — re-enabling"));
    m_armed = false;
    arm(false);
  }
}

QCoro::Task<void> DictationController::finishBeforeMeeting() {
  if (m_holdState == HoldState::Idle && !m_isDictating && !m_isFinishing) co_return;
  dictationLog(QStringLiteral("a meeting recording is starting — finishing the open session first"));
  if (m_holdState != HoldState::Idle) endTake();
  co_await awaitWork();
}

void DictationController::chainWork(std::function<QCoro::Task<void>()> step) {
  m_chain.push_back(std::move(step));
  if (m_chainRunning) return;
  m_chainRunning = true;
  m_chainIdle = AsyncGate<Unit>();
  auto running = runChain();
  Q_UNUSED(running);
}

QCoro::Task<void> DictationController::runChain() {
  QPointer<DictationController> self(this);
  while (self && !self->m_chain.empty()) {
    std::function<QCoro::Task<void>()> step = std::move(self->m_chain.front());
    self->m_chain.pop_front();
    co_await step();
  }
  if (!self) co_return;
  m_chainRunning = false;
  m_chainIdle.open(Unit{});
}

QCoro::Task<void> DictationController::awaitWork() {
  if (!m_chainRunning) co_return;
  const AsyncGate<Unit> idle = m_chainIdle;
  co_await idle.wait();
}

void DictationController::resumeMedia() {
  auto resuming = m_media->resume();
  Q_UNUSED(resuming);
}

}  // namespace brevio
