#include "recording/PreRollCapture.h"

#include "platform/core/ThreadContext.h"
#include "recording/CaptureLease.h"
#include "recording/PreRollMicDrain.h"
#include "recording/PreRollMicEngine.h"
#include "recording/RollingSampleWindow.h"

#include "audio/AudioInputDevices.h"
#include "audio/AudioPermissions.h"
#include "audio/AudioStartError.h"
#include "audio/QueueSync.h"
#include "audio/SystemAudioTap.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <variant>

namespace brevio {

BREVIO_LOG_CATEGORY(lcPreRoll, "PreRoll")

namespace {

constexpr float kSilence = 0.0001f;
constexpr double kGiveUpSeconds = 60;
constexpr int kMaxPhaseAttempts = 7;
constexpr double kReleaseWaitSeconds = 3;

bool isSilent(const std::vector<float>& samples) {
  return std::all_of(samples.begin(), samples.end(), [](float sample) { return std::abs(sample) <= kSilence; });
}

void keepNewest(std::vector<float>& samples, size_t count) {
  if (samples.size() > count) samples.erase(samples.begin(), samples.end() - std::ptrdiff_t(count));
}

// The meeting input choice, the way the pre-roll applies it: a chosen input
// that is not connected falls back to the default, and a closed lid swaps the
// built-in microphone for another one.
std::optional<QString> chooseServerInput() {
  AudioInputDevices::dropHiddenChoices();
  const auto stored = AudioInputDevices::storedChoice(QString::fromLatin1(kMeetingInputDeviceKey));
  const AudioInputDevices::Resolution resolution = AudioInputDevices::device(stored);
  std::optional<QString> result;
  std::optional<std::uint32_t> candidate;
  if (const auto* chosen = std::get_if<AudioInputDevices::Chosen>(&resolution)) {
    result = chosen->device.uid;
    candidate = chosen->device.id;
  } else {
    if (const auto* missing = std::get_if<AudioInputDevices::Missing>(&resolution)) {
      qCInfo(lcPreRoll).noquote()
          << QStringLiteral("Pre-roll: the chosen input (%1) is not connected - buffering from the system default")
                 .arg(missing->uid);
    }
    candidate = AudioInputDevices::defaultInputDevice();
  }
  const auto substitution = AudioInputDevices::lidSubstitution(candidate);
  if (const auto* use = std::get_if<AudioInputDevices::Use>(&substitution)) {
    qCInfo(lcPreRoll).noquote() << QStringLiteral("Pre-roll: the lid is closed - buffering from %1").arg(use->device.name);
    result = use->device.uid;
  }
  return result;
}

}  // namespace

PreRollCapture::Dependencies PreRollCapture::serverDependencies() {
  return Dependencies{makePulseMicEngine, AudioPermissions::microphoneReachable, SystemAudioTap::make,
                      chooseServerInput};
}

PreRollCapture& PreRollCapture::shared() {
  static PreRollCapture* capture = new PreRollCapture(serverDependencies());
  return *capture;
}

PreRollCapture::PreRollCapture(Dependencies dependencies)
    : m_dependencies(std::move(dependencies)),
      m_drain(std::make_unique<PreRollMicDrain>()),
      m_engine(std::make_unique<PreRollMicEngine>(*m_drain, m_dependencies.makeEngine)) {}

PreRollCapture::~PreRollCapture() {
  m_alive.reset();
  if (m_isRunning) stopEverything();
  m_engine.reset();
  m_drain.reset();
}

double PreRollCapture::now() const {
  return double(Clock::shared().monotonic().count()) / 1000.0;
}

void PreRollCapture::postToMain(std::function<void(PreRollCapture&)> work) {
  std::weak_ptr<int> alive = m_alive;
  postTo(QCoreApplication::instance(), [this, alive, work = std::move(work)] {
    if (!alive.expired()) work(*this);
  });
}

bool PreRollCapture::startBuffering() {
  if (m_isRunning) return true;
  if (m_phaseExhausted) return false;
  if (m_phaseAttempts > 0 && now() - m_phaseStartedAt >= kGiveUpSeconds) {
    giveUp(now() - m_phaseStartedAt);
    return false;
  }
  if (CaptureLease::outstanding() > 0) return false;
  if (!m_dependencies.microphoneAuthorized || !m_dependencies.microphoneAuthorized()) {
    qCInfo(lcPreRoll) << "Pre-roll skipped: microphone access not granted yet";
    return false;
  }

  m_isRunning = true;
  m_micWindow = std::make_shared<RollingSampleWindow>(kWindowSamples);
  m_sysWindow = std::make_shared<RollingSampleWindow>(kWindowSamples);
  if (UserDefaults::standard().boolean(QString::fromLatin1(kSystemAudioGrantedKey)))
    startSystemTap();
  else
    qCInfo(lcPreRoll) << "Pre-roll system tap skipped: system audio not yet granted";

  const std::optional<QString> device = m_dependencies.chooseInput ? m_dependencies.chooseInput() : std::nullopt;
  const std::shared_ptr<RollingSampleWindow> window = m_micWindow;
  std::weak_ptr<int> alive = m_alive;
  auto onConfigurationChange = [this, alive] {
    if (!alive.expired()) postToMain([](PreRollCapture& capture) { capture.configurationChanged(); });
  };
  m_engine->perform([this, device, window, onConfigurationChange](PreRollMicEngine& engine) {
    std::optional<QString> error;
    try {
      engine.start(device, window, onConfigurationChange);
    } catch (const AudioStartError& failure) {
      error = failure.technical();
    } catch (const std::exception& failure) {
      error = QString::fromUtf8(failure.what());
    }
    postToMain([window, error](PreRollCapture& capture) { capture.micStartFinished(window, error); });
  });
  return true;
}

void PreRollCapture::startSystemTap() {
  if (!m_dependencies.makeSystemTap) return;
  if (!m_systemTap) m_systemTap = m_dependencies.makeSystemTap();
  if (!m_systemTap) return;
  const std::shared_ptr<RollingSampleWindow> window = m_sysWindow;
  std::weak_ptr<int> alive = m_alive;
  m_systemTap->setOnSamples([window](const std::vector<float>& samples) {
    if (!samples.empty()) window->append(samples);
  });
  m_systemTap->setOnFailure([window, alive](const QString& message) {
    window->clear();
    if (!alive.expired()) qCCritical(lcPreRoll).noquote() << "Pre-roll system tap died:" << message;
  });
  m_systemTap->setOnRebuilt([this, alive] {
    if (!alive.expired()) postToMain([](PreRollCapture& capture) { capture.clearWindows(); });
  });
  try {
    m_systemTap->start();
  } catch (const SystemAudioTap::TapError& error) {
    qCCritical(lcPreRoll).noquote() << "Pre-roll system tap unavailable, mic-only:" << error.text();
  }
}

void PreRollCapture::micStartFinished(const std::shared_ptr<RollingSampleWindow>& window,
                                      const std::optional<QString>& error) {
  if (!m_isRunning || window != m_micWindow) return;
  if (!error) {
    if (m_micRetryAttempt > 0)
      qCInfo(lcPreRoll).noquote() << QStringLiteral("Pre-roll mic recovered after %1 failed attempts").arg(m_micRetryAttempt);
    resetFailurePhase();
    qCInfo(lcPreRoll).noquote() << QStringLiteral("Pre-roll buffering started (%1 s window)").arg(kWindowSamples / kSampleRate);
    return;
  }
  const int attempt = m_micRetryAttempt + 1;
  qCCritical(lcPreRoll).noquote() << QStringLiteral("Pre-roll mic unavailable (attempt %1): %2").arg(attempt).arg(*error);
  if (attempt == 1 || attempt % 10 == 0) {
    const QString title = QStringLiteral("pre-roll mic start failed (attempt %1)").arg(attempt);
    m_engine->perform([title](PreRollMicEngine& engine) {
      AudioInputDevices::logAudioDiagnostics(title, engine.micEngine());
    });
  }
  stopEverything();
  countFailure();
  if (!m_phaseExhausted) scheduleRetry(retryGeneration);
}

void PreRollCapture::countFailure() {
  if (m_phaseAttempts == 0) m_phaseStartedAt = now();
  ++m_phaseAttempts;
  const double elapsed = now() - m_phaseStartedAt;
  if (m_phaseAttempts > kMaxPhaseAttempts || elapsed >= kGiveUpSeconds) giveUp(elapsed);
}

void PreRollCapture::giveUp(double elapsed) {
  if (m_phaseExhausted) return;
  m_phaseExhausted = true;
  qCCritical(lcPreRoll).noquote()
      << QStringLiteral(
             "Pre-roll gave up for this call: %1 mic starts failed in %2 s. Every attempt renegotiates the input "
             "device, which costs more than the buffer is worth.")
             .arg(m_phaseAttempts)
             .arg(long(elapsed));
}

double PreRollCapture::retryDelay(int attempt) {
  static constexpr double kDelays[] = {0.25, 0.5, 0.75, 1, 4, 8};
  if (attempt >= 1 && attempt <= 6) return kDelays[attempt - 1];
  return 30;
}

void PreRollCapture::scheduleRetry(long generation) {
  if (!callWantsBuffering || generation != retryGeneration) return;
  const int attempt = ++m_micRetryAttempt;
  const double delay = retryDelay(attempt);
  qCInfo(lcPreRoll).noquote() << QStringLiteral("Pre-roll mic retry %1 in %2 s").arg(attempt).arg(delay, 0, 'f', 6);
  std::weak_ptr<int> alive = m_alive;
  m_retryTimer = Clock::shared().schedule(Milliseconds(std::llround(delay * 1000)), [this, alive, generation] {
    if (alive.expired()) return;
    if (!callWantsBuffering || generation != retryGeneration || m_isRunning) return;
    if (CaptureLease::outstanding() < 1)
      startBuffering();
    else
      scheduleRetry(generation);
  });
}

std::shared_ptr<RollingSampleWindow> PreRollCapture::stopEverything() {
  std::shared_ptr<RollingSampleWindow> window = runSync(m_drain->queue(), [this] { return m_drain->stop(); });
  if (m_systemTap) {
    m_systemTap->stop();
    m_systemTap->setOnSamples({});
    m_systemTap->setOnFailure({});
    m_systemTap->setOnRebuilt({});
  }
  m_engine->perform([](PreRollMicEngine& engine) { engine.stop(); });
  m_micWindow.reset();
  m_sysWindow.reset();
  PreRollMicDrain* drain = m_drain.get();
  runSync(drain->queue(), [drain] { drain->ring().configure(AudioCaptureRing::Layout{}, 4); });
  m_isRunning = false;
  return window;
}

void PreRollCapture::resetFailurePhase() {
  m_phaseAttempts = 0;
  m_phaseExhausted = false;
  m_micRetryAttempt = 0;
}

void PreRollCapture::resetRebuildState() {
  m_rebuildWork.reset();
  m_micRebuildGuard.reset();
}

void PreRollCapture::discard() {
  callWantsBuffering = false;
  ++retryGeneration;
  resetFailurePhase();
  resetRebuildState();
  if (!m_isRunning) return;
  stopEverything();
  qCInfo(lcPreRoll) << "Pre-roll discarded, buffers released";
}

PreRollCapture::Taken PreRollCapture::takeForRecording() {
  callWantsBuffering = false;
  ++retryGeneration;
  resetFailurePhase();
  resetRebuildState();
  if (!m_isRunning) return {};
  const std::shared_ptr<RollingSampleWindow> system = m_sysWindow;
  const std::shared_ptr<RollingSampleWindow> mic = stopEverything();
  return align(mic ? mic->snapshot() : std::vector<float>{}, system ? system->snapshot() : std::vector<float>{});
}

QCoro::Task<void> PreRollCapture::waitForEngineRelease() {
  auto released = std::make_shared<std::atomic<bool>>(false);
  m_engine->perform([released](PreRollMicEngine&) { released->store(true); });
  const double start = now();
  while (!released->load()) {
    if (now() >= start + kReleaseWaitSeconds) {
      qCCritical(lcPreRoll).noquote()
          << QStringLiteral(
                 "The pre-roll engine has not let go of the input device after %1 s — starting the recording anyway.")
                 .arg(long(kReleaseWaitSeconds));
      co_return;
    }
    co_await Clock::shared().sleep(std::chrono::milliseconds(20));
  }
}

void PreRollCapture::configurationChanged() {
  if (!m_isRunning) return;
  const MicRebuildGuard::Decision decision = m_micRebuildGuard.request(now());
  using Kind = MicRebuildGuard::Decision::Kind;
  if (decision.kind == Kind::scheduled || decision.kind == Kind::rescheduled) scheduleRebuild(decision.at);
}

void PreRollCapture::scheduleRebuild(double due) {
  m_rebuildWork.reset();
  const double delay = std::max(due - now(), 0.0);
  std::weak_ptr<int> alive = m_alive;
  m_rebuildWork = Clock::shared().schedule(Milliseconds(std::llround(delay * 1000)), [this, alive] {
    if (!alive.expired()) postToMain([](PreRollCapture& capture) { capture.performRebuild(); });
  });
}

void PreRollCapture::performRebuild() {
  if (!m_isRunning || m_micRebuildGuard.rebuilding || !m_micRebuildGuard.dueAt) return;
  const double due = *m_micRebuildGuard.dueAt;
  if (now() < due - 0.001) {
    scheduleRebuild(due);
    return;
  }
  m_micRebuildGuard.begin(now());
  const std::optional<QString> device = m_dependencies.chooseInput ? m_dependencies.chooseInput() : std::nullopt;
  const std::shared_ptr<RollingSampleWindow> window = m_micWindow;
  std::weak_ptr<int> alive = m_alive;
  auto onConfigurationChange = [this, alive] {
    if (!alive.expired()) postToMain([](PreRollCapture& capture) { capture.configurationChanged(); });
  };
  m_engine->perform([this, device, window, onConfigurationChange](PreRollMicEngine& engine) {
    const auto outcome = engine.handleConfigurationChange(device, window, onConfigurationChange);
    postToMain([window, outcome](PreRollCapture& capture) { capture.rebuildFinished(window, int(outcome)); });
  });
}

void PreRollCapture::rebuildFinished(const std::shared_ptr<RollingSampleWindow>& window, int outcome) {
  if (!m_isRunning || window != m_micWindow) return;
  if (const auto next = m_micRebuildGuard.finish(now())) scheduleRebuild(*next);
  switch (PreRollMicEngine::RebuildOutcome(outcome)) {
    case PreRollMicEngine::RebuildOutcome::rebuilt:
      resetFailurePhase();
      clearWindows();
      break;
    case PreRollMicEngine::RebuildOutcome::failed:
      stopEverything();
      countFailure();
      if (!m_phaseExhausted) scheduleRetry(retryGeneration);
      break;
    case PreRollMicEngine::RebuildOutcome::unchanged:
    case PreRollMicEngine::RebuildOutcome::gone:
      break;
  }
}

void PreRollCapture::clearWindows() {
  if (!m_isRunning) return;
  if (m_sysWindow) m_sysWindow->clear();
  PreRollMicDrain* drain = m_drain.get();
  drain->queue().post([drain] { drain->clearWindow(); });
  qCInfo(lcPreRoll) << "Pre-roll windows cleared after an audio device change";
}

PreRollCapture::Taken PreRollCapture::align(std::vector<float> mic, std::vector<float> system) {
  if (!mic.empty() && !system.empty()) {
    const size_t count = std::min(mic.size(), system.size());
    keepNewest(mic, count);
    keepNewest(system, count);
  } else if (mic.empty() && !system.empty()) {
    mic.assign(system.size(), 0.0f);
  } else if (system.empty() && !mic.empty()) {
    system.assign(mic.size(), 0.0f);
  }
  return Taken{std::move(mic), std::move(system)};
}

bool PreRollCapture::shouldDrop(const Taken& taken, bool callActive) {
  return callActive && !taken.mic.empty() && isSilent(taken.system);
}

float PreRollCapture::peak(const std::vector<float>& samples) {
  float loudest = 0.0f;
  for (float sample : samples) loudest = std::max(loudest, std::abs(sample));
  return loudest;
}

}  // namespace brevio
