#include "recording/PreRollMicEngine.h"

#include "recording/PreRollMicDrain.h"
#include "recording/RollingSampleWindow.h"

#include "audio/AudioEngineGraveyard.h"
#include "audio/AudioInputDevices.h"
#include "audio/AudioStartError.h"
#include "audio/QueueSync.h"
#include "audio/SampleConverter.h"
#include "platform/core/Log.h"

namespace brevio {

BREVIO_DECLARE_LOG_CATEGORY(lcPreRoll)

namespace {

const QString kUserText =
    QStringLiteral("The microphone didn't start. Reconnect it or pick another mic in the sound settings.");

bool isValid(const std::optional<MicEngine::Format>& format) {
  return format && format->sampleRate > 0 && format->channels > 0;
}

}  // namespace

PreRollMicEngine::PreRollMicEngine(PreRollMicDrain& drain, MicEngineFactory makeEngine)
    : m_drain(drain), m_makeEngine(std::move(makeEngine)), m_engine(m_makeEngine()) {}

PreRollMicEngine::~PreRollMicEngine() {
  runSync(m_queue, [this] {
    if (m_tapToken) m_tapToken->store(false);
    if (m_engine) {
      m_engine->setConfigurationChangeHandler({});
      AudioEngineGraveyard::retire(std::move(m_engine));
    }
  });
}

void PreRollMicEngine::perform(std::function<void(PreRollMicEngine&)> body) {
  m_queue.post([this, body = std::move(body)] { body(*this); });
}

void PreRollMicEngine::start(const std::optional<QString>& device, std::shared_ptr<RollingSampleWindow> window,
                             std::function<void()> onConfigurationChange) {
  if (m_hasTouchedADevice) tearDown();
  m_hasTouchedADevice = true;
  m_window = window;

  if (device) {
    if (const auto error = m_engine->setDevice(device))
      qCCritical(lcPreRoll).noquote() << "Pre-roll could not buffer from the chosen input:" << *error;
  }

  const auto format = m_engine->inputFormat();
  if (!isValid(format)) {
    throw AudioStartError(kUserText,
                          QStringLiteral("input has no valid format yet (%1 Hz, %2 ch)")
                              .arg(format ? format->sampleRate : 0.0, 0, 'f', 1)
                              .arg(format ? format->channels : 0),
                          true);
  }
  if (!SampleConverter::make(format->sampleRate, 1)) {
    throw AudioStartError(kUserText, QStringLiteral("no converter from %1 Hz to 16 kHz").arg(format->sampleRate), true);
  }
  runSync(m_drain.queue(), [&] {
    m_drain.prepare(window, format->channels, format->sampleRate, /*interleaved=*/true, format->isFloat32);
  });
  installTapAndStart(*format, std::move(onConfigurationChange));
}

void PreRollMicEngine::installTapAndStart(const MicEngine::Format& format, std::function<void()> onConfigurationChange) {
  m_engine->removeTap();
  auto token = std::make_shared<std::atomic<bool>>(true);
  AudioCaptureRing* ring = &m_drain.ring();
  m_engine->installTap([token, ring](std::span<const AudioBufferView> buffers, long) {
    if (token->load()) ring->write(buffers);
  });
  m_tapToken = token;

  if (const auto error = m_engine->start()) {
    m_engine->removeTap();
    throw AudioStartError(kUserText, QStringLiteral("engine start failed: %1").arg(*error), true);
  }
  PreRollMicDrain* drain = &m_drain;
  drain->queue().post([drain] { drain->startTimer(); });
  m_tappedFormat = format;
  m_tappedDevice = m_engine->currentDevice();
  watchConfiguration(std::move(onConfigurationChange));
}

void PreRollMicEngine::watchConfiguration(std::function<void()> onConfigurationChange) {
  if (m_watching) return;
  m_watching = true;
  // The handler comes from the capture thread: it only enqueues. A change
  // posted by an engine that has been retired since is ignored.
  std::weak_ptr<int> alive = m_alive;
  std::weak_ptr<MicEngine> poster = m_engine;
  m_engine->setConfigurationChangeHandler([this, alive, poster, onConfigurationChange] {
    if (alive.expired()) return;
    perform([poster, onConfigurationChange](PreRollMicEngine& engine) {
      const auto current = poster.lock();
      if (!current || current != engine.m_engine) return;
      if (onConfigurationChange) onConfigurationChange();
    });
  });
}

void PreRollMicEngine::stop() {
  if (m_engine) m_engine->setConfigurationChangeHandler({});
  m_watching = false;
  if (m_engine && m_engine->isRunning()) m_engine->stop();
  if (m_tapToken) m_tapToken->store(false);
  m_tapToken.reset();
  m_window.reset();
  runSync(m_drain.queue(), [this] { m_drain.stop(); });
}

void PreRollMicEngine::tearDown() {
  if (m_engine && m_engine->isRunning()) m_engine->stop();
  if (m_tapToken) m_tapToken->store(false);
  m_tapToken.reset();
  if (m_engine) m_engine->setConfigurationChangeHandler({});
  m_watching = false;
  AudioEngineGraveyard::retire(std::move(m_engine));
  m_engine = m_makeEngine();
  m_hasTouchedADevice = false;
}

PreRollMicEngine::RebuildOutcome PreRollMicEngine::handleConfigurationChange(
    const std::optional<QString>& device, std::shared_ptr<RollingSampleWindow> window,
    std::function<void()> onConfigurationChange) {
  if (!m_window) return RebuildOutcome::gone;
  const auto currentDevice = m_engine->currentDevice();
  const auto format = m_engine->inputFormat();
  if (currentDevice == m_tappedDevice && m_tappedFormat && format &&
      format->sampleRate == m_tappedFormat->sampleRate && format->channels == m_tappedFormat->channels) {
    qCInfo(lcPreRoll) << "Pre-roll ignoring the configuration change (input device and format unchanged)";
    return RebuildOutcome::unchanged;
  }
  tearDown();
  try {
    start(device, std::move(window), std::move(onConfigurationChange));
    return RebuildOutcome::rebuilt;
  } catch (const AudioStartError& error) {
    qCCritical(lcPreRoll).noquote() << "Pre-roll mic could not be rebuilt after a device change:" << error.technical();
    AudioInputDevices::logAudioDiagnostics(QStringLiteral("pre-roll mic rebuild failed after a device change"),
                                           m_engine.get());
    return RebuildOutcome::failed;
  }
}

}  // namespace brevio
