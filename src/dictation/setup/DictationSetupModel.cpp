#include "dictation/setup/DictationSetupModel.h"

#include "audio/AudioPermissions.h"
#include "dictation/DictationEngineFactory.h"
#include "dictation/DictationLog.h"
#include "dictation/engines/WhisperDictationEngine.h"
#include "platform/core/Analytics.h"
#include "platform/core/UserDefaults.h"
#include "speech/whisper/WhisperModelFiles.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace brevio {

namespace {

constexpr char kEnabledKey[] = "dictationM1Enabled";
constexpr char kDidSetUpKey[] = "dictationDidSetUp";
constexpr Milliseconds kKeyWait{8000};
constexpr Milliseconds kWatchInterval{1500};

// The running dictation controller, looked up on every call: it may come and go.
class ControllerWarmer final : public DictationModelWarmer {
 public:
  std::optional<DictationController::EnableFailure> setEnabled(bool on) override {
    DictationController* controller = DictationController::current();
    return controller ? controller->setEnabled(on) : std::nullopt;
  }
  QCoro::Task<bool> warmStatus() override {
    QPointer<DictationController> controller(DictationController::current());
    if (!controller) co_return false;
    const std::optional<QString> status = co_await controller->modelStatus();
    co_return !status.has_value();
  }
  void warm() override {
    if (DictationController* controller = DictationController::current()) {
      controller->refreshEngineChoice();
      controller->warmUp();
    }
  }
};

// No download is needed when Parakeet serves dictation or a Whisper model
// the engine decodes with is on disk (the base model counts: the engine
// uses it until the large one is there).
bool dictationModelOnDisk() {
  return currentDictationEngineChoice() == DictationEngineChoice::parakeet ||
         whisperModelIsComplete(QLatin1String(kWhisperLarge)) || whisperModelIsComplete(QLatin1String(kWhisperBase));
}

}  // namespace

QString dictationSetupStepName(DictationSetupStep step) {
  switch (step) {
    case DictationSetupStep::permissions: return QStringLiteral("permissions");
    case DictationSetupStep::key: return QStringLiteral("key");
    case DictationSetupStep::tryIt: return QStringLiteral("tryIt");
    case DictationSetupStep::dictate: return QStringLiteral("dictate");
  }
  return {};
}

std::optional<DictationSetupStep> dictationSetupStepNamed(const QString& name) {
  for (DictationSetupStep step : {DictationSetupStep::permissions, DictationSetupStep::key, DictationSetupStep::tryIt,
                                  DictationSetupStep::dictate})
    if (dictationSetupStepName(step) == name) return step;
  return std::nullopt;
}

DictationSetupModel::DictationSetupModel(QObject* parent)
    : QObject(parent),
      m_enabledAtStart(UserDefaults::standard().value(QLatin1String(kEnabledKey)).toBool()),
      m_controllerWarmer(std::make_unique<ControllerWarmer>()),
      m_modelIsCached(dictationModelOnDisk) {}

DictationSetupModel::~DictationSetupModel() {
  stopKeyMonitors();
  ++m_warmGeneration;
}

DictationModelWarmer* DictationSetupModel::warmer() {
  if (m_warmerOverride) return m_warmerOverride;
  return DictationController::current() ? m_controllerWarmer.get() : nullptr;
}

void DictationSetupModel::start(std::optional<DictationSetupStep> first) {
  m_state.key = DictationKey::current();
  refreshPermissions();
  const bool granted =
      m_state.mic == DictationPermission::granted && m_state.accessibility == DictationPermission::granted;
  m_firstStep = first.value_or(granted ? DictationSetupStep::key : DictationSetupStep::permissions);
  // Entered even when it is the step already shown, so its work starts.
  m_step = m_firstStep == DictationSetupStep::permissions ? DictationSetupStep::key : DictationSetupStep::permissions;
  go(m_firstStep);
}

void DictationSetupModel::refreshPermissions() {
  // No privacy prompt on this desktop: the microphone counts as granted while
  // the sound server offers one, and watching keys needs no grant at all.
  DictationPermission mic = m_state.mic;
  if (AudioPermissions::microphoneReachable())
    mic = DictationPermission::granted;
  else if (mic == DictationPermission::granted)
    mic = DictationPermission::open;
  if (mic == m_state.mic && m_state.accessibility == DictationPermission::granted) return;
  m_state.mic = mic;
  m_state.accessibility = DictationPermission::granted;
  notify();
}

void DictationSetupModel::go(DictationSetupStep step) {
  if (step != m_step) dictationLog(QStringLiteral("set-up at the %1 step").arg(dictationSetupStepName(step)));
  m_step = step;
  stopKeyMonitors();
  switch (step) {
    case DictationSetupStep::permissions: break;
    case DictationSetupStep::key:
      m_state.pickerOpen = false;
      startKeyMonitors();
      break;
    case DictationSetupStep::tryIt: prepareModel(); break;
    case DictationSetupStep::dictate:
      m_state.pickerOpen = false;
      startKeyMonitors();
      prepareModel();
      break;
  }
  notify();
}

void DictationSetupModel::advance() {
  switch (m_step) {
    case DictationSetupStep::permissions: go(DictationSetupStep::key); break;
    case DictationSetupStep::key: go(DictationSetupStep::tryIt); break;
    case DictationSetupStep::tryIt:
    case DictationSetupStep::dictate: finish(); break;
  }
}

void DictationSetupModel::back() {
  if (m_step == DictationSetupStep::dictate) return;
  if (m_step == m_firstStep) {
    continueWithout();
    return;
  }
  if (m_step == DictationSetupStep::key) go(DictationSetupStep::permissions);
  if (m_step == DictationSetupStep::tryIt) go(DictationSetupStep::key);
}

void DictationSetupModel::stopPreparing() { ++m_warmGeneration; }

void DictationSetupModel::turnOffUnlessOnBefore() {
  if (m_enabledAtStart) return;
  if (DictationController* controller = DictationController::current()) controller->setEnabled(false);
}

void DictationSetupModel::continueWithout() {
  stopKeyMonitors();
  stopPreparing();
  turnOffUnlessOnBefore();
  if (onCancel) onCancel();
}

void DictationSetupModel::dismiss() {
  stopKeyMonitors();
  stopPreparing();
  turnOffUnlessOnBefore();
}

void DictationSetupModel::finish() {
  if (DictationModelWarmer* current = warmer()) {
    if (const std::optional<DictationController::EnableFailure> failure = current->setEnabled(true)) {
      // Told once why dictation cannot be switched on, "Done" again goes on
      // without it: the set-up never holds the user.
      if (m_state.enableFailure) {
        m_state.enableFailure.reset();
        continueWithout();
        return;
      }
      m_state.enableFailure = failure;
      notify();
      return;
    }
  }
  m_state.enableFailure.reset();
  UserDefaults::standard().set(QLatin1String(kDidSetUpKey), true);
  Analytics::track(QStringLiteral("dictation_setup_completed"), QString());
  stopKeyMonitors();
  stopPreparing();
  notify();
  if (onFinish) onFinish();
}

void DictationSetupModel::allowMic() {
  QPointer<DictationSetupModel> self(this);
  auto request = [](QPointer<DictationSetupModel> model) -> QCoro::Task<void> {
    const bool granted = co_await AudioPermissions::requestMicrophone();
    if (!model) co_return;
    model->m_state.mic = granted ? DictationPermission::granted : DictationPermission::denied;
    model->notify();
  };
  auto running = request(self);
  Q_UNUSED(running);
}

void DictationSetupModel::allowAccessibility() { refreshPermissions(); }

void DictationSetupModel::openMicSettings() {
  if (stepAsideForSettings) stepAsideForSettings();
}

void DictationSetupModel::openAccessibilitySettings() {
  if (stepAsideForSettings) stepAsideForSettings();
}

void DictationSetupModel::togglePicker() {
  m_state.pickerOpen = !m_state.pickerOpen;
  notify();
}

void DictationSetupModel::chooseKey(const DictationKey& key) {
  m_state.key = key;
  UserDefaults::standard().set(QLatin1String(kDictationKeyKey), key.rawValue());
  if (DictationController* controller = DictationController::current()) controller->rearm();
  m_state.keyReaches = false;
  m_state.keyUnreachable = false;
  m_state.pickerOpen = false;
  startKeyMonitors();
  notify();
}

void DictationSetupModel::startKeyMonitors() {
  stopKeyMonitors();
  m_keyWaitStartedAt = Clock::shared().monotonic();
  // Presses into our own windows, and from everywhere through the dictation
  // key listener, which watches the whole keyboard.
  qApp->installEventFilter(this);
  m_localMonitor = true;
  if (DictationController* controller = DictationController::current()) {
    QPointer<DictationSetupModel> self(this);
    controller->onKeyStateChange = [self](bool down) {
      if (self) self->keyStateChanged(down, true);
    };
  }
}

void DictationSetupModel::stopKeyMonitors() {
  if (m_localMonitor) qApp->removeEventFilter(this);
  m_localMonitor = false;
  if (DictationController* controller = DictationController::current()) controller->onKeyStateChange = nullptr;
  if (m_state.keyDown) {
    m_state.keyDown = false;
    notify();
  }
}

bool DictationSetupModel::eventFilter(QObject* watched, QEvent* event) {
  // Each key event passes the window first; look at it there only.
  if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWindowType()) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!key->isAutoRepeat() && std::int64_t(key->nativeVirtualKey()) == m_state.key.keyCode)
      keyStateChanged(event->type() == QEvent::KeyPress, true);
  }
  return false;
}

void DictationSetupModel::keyStateChanged(bool down, bool reaches) {
  m_state.keyDown = down;
  if (down && reaches && !m_state.keyReaches) {
    m_state.keyReaches = true;
    m_state.keyUnreachable = false;
  }
  notify();
}

void DictationSetupModel::watchOnce() {
  refreshPermissions();
  const bool waiting = m_step == DictationSetupStep::key || m_step == DictationSetupStep::dictate;
  if (waiting && !m_state.keyReaches && !m_state.keyUnreachable && m_keyWaitStartedAt &&
      Clock::shared().monotonic() - *m_keyWaitStartedAt > kKeyWait) {
    m_state.keyUnreachable = true;
    m_state.pickerOpen = m_step == DictationSetupStep::key;
    notify();
  }
}

void DictationSetupModel::startWatching() {
  QPointer<DictationSetupModel> self(this);
  m_watch = Clock::shared().schedule(kWatchInterval, [self] {
    if (self) self->watchOnce();
  }, kWatchInterval);
}

void DictationSetupModel::stopWatching() { m_watch.reset(); }

void DictationSetupModel::prepareModel() {
  if (!warmer()) return;
  const quint64 generation = ++m_warmGeneration;
  m_state.modelFailed = false;
  m_state.preparingTimedOut = false;
  m_state.modelWaiting.reset();
  if (m_modelIsCached && m_modelIsCached()) {
    prepareEngine();
    return;
  }
  m_state.modelProgress = 0.0;
  notify();
  auto running = download(QPointer<DictationSetupModel>(this), generation);
  Q_UNUSED(running);
}

QCoro::Task<void> DictationSetupModel::download(QPointer<DictationSetupModel> self, quint64 generation) {
  auto progress = [self](double fraction) {
    QMetaObject::invokeMethod(qApp, [self, fraction] {
      if (!self) return;
      self->m_state.modelProgress = fraction;
      self->notify();
    }, Qt::QueuedConnection);
  };
  std::optional<WhisperLargeDownload::Status> deferred;
  bool failed = false;
  try {
    // The model dictation starts on, not the large one: that one follows in
    // the background and the beat says so once it is ready.
    co_await bringDictationModel(true, progress);
  } catch (const WhisperLargeDownload::Deferred& error) {
    failed = true;
    deferred = error.status;
  } catch (...) {
    failed = true;
  }
  if (!self || self->m_warmGeneration != generation) co_return;
  self->m_state.modelProgress.reset();
  if (!failed) {
    self->prepareEngine();
    co_return;
  }
  using Kind = WhisperLargeDownload::Kind;
  if (deferred && (deferred->kind == Kind::waitingForWiFi || deferred->kind == Kind::waitingForCall ||
                   deferred->kind == Kind::notEnoughSpace))
    self->m_state.modelWaiting = deferred;
  self->m_state.modelFailed = true;
  self->notify();
}

void DictationSetupModel::prepareEngine() {
  m_state.modelPreparing = true;
  notify();
  if (DictationModelWarmer* current = warmer()) {
    current->setEnabled(true);
    current->warm();
  }
  auto running = pollReadiness(QPointer<DictationSetupModel>(this), m_warmGeneration, Clock::shared().monotonic());
  Q_UNUSED(running);
}

QCoro::Task<void> DictationSetupModel::pollReadiness(QPointer<DictationSetupModel> self, quint64 generation,
                                                     Milliseconds startedAt) {
  while (self && self->m_warmGeneration == generation) {
    DictationModelWarmer* current = self->warmer();
    if (!current) co_return;
    const bool ready = co_await current->warmStatus();
    if (!self || self->m_warmGeneration != generation) co_return;
    if (ready) {
      self->m_state.modelPreparing = false;
      self->m_state.modelReady = true;
      self->m_state.modelFailed = false;
      self->m_state.preparingTimedOut = false;
      self->notify();
      co_return;
    }
    if (self->m_state.modelPreparing && Clock::shared().monotonic() - startedAt >= self->m_preparingBound) {
      self->m_state.modelPreparing = false;
      self->m_state.modelFailed = true;
      self->m_state.preparingTimedOut = true;
      self->notify();
    }
    const Milliseconds pause = self->m_pollInterval;
    co_await Clock::shared().sleep(pause);
  }
}

}  // namespace brevio
