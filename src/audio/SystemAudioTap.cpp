#include "audio/SystemAudioTap.h"

#include "audio/AudioLog.h"
#include "audio/QueueSync.h"

namespace brevio {

std::shared_ptr<SystemAudioTap> SystemAudioTap::make() { return std::shared_ptr<SystemAudioTap>(new SystemAudioTap()); }

SystemAudioTap::SystemAudioTap() = default;

SystemAudioTap::~SystemAudioTap() {
  // The stop steps run on the control strand; the owner never drops its last
  // reference there (callbacks hold the tap weakly).
  runSync(m_control, [this] {
    m_isActive = false;
    m_rebuildEpoch += 1;
    m_retryTimers.clear();
    teardown();
    removeOutputListener();
  });
}

void SystemAudioTap::setOnSamples(std::function<void(const std::vector<float>&)> callback) {
  runSync(m_control, [&] { m_onSamples = std::move(callback); });
}

void SystemAudioTap::setOnFailure(std::function<void(const QString&)> callback) {
  runSync(m_control, [&] { m_onFailure = std::move(callback); });
}

void SystemAudioTap::setOnRebuilt(std::function<void()> callback) {
  runSync(m_control, [&] { m_onRebuilt = std::move(callback); });
}

bool SystemAudioTap::isActive() const {
  return runSync(const_cast<SerialExecutor&>(m_control), [this] { return m_isActive; });
}

std::optional<QString> SystemAudioTap::monitorSourceName() const {
  return runSync(const_cast<SerialExecutor&>(m_control), [this]() -> std::optional<QString> {
    if (m_monitorName.isEmpty()) return std::nullopt;
    return m_monitorName;
  });
}

void SystemAudioTap::start() {
  runSync(m_control, [this] {
    m_isActive = true;
    try {
      build();
    } catch (const TapError&) {
      teardown();
      throw;
    }
    installOutputListener();
  });
}

void SystemAudioTap::stop() {
  runSync(m_control, [this] {
    m_isActive = false;
    m_rebuildEpoch += 1;
    m_retryTimers.clear();
    teardown();
    removeOutputListener();
  });
}

void SystemAudioTap::requestRebuild(const QString& reason) {
  std::weak_ptr<SystemAudioTap> weak = weak_from_this();
  m_control.post([weak, reason] {
    auto self = weak.lock();
    if (!self || !self->m_isActive) return;
    qCInfo(lcSystemAudioTap).noquote() << QStringLiteral("Rebuilding tap + aggregate on request: %1").arg(reason);
    self->beginRebuild();
  });
}

void SystemAudioTap::build() {
  m_context = PulseContext::shared();
  if (!m_context) throw TapError::step(QStringLiteral("connect to the sound server"), QStringLiteral("no server"));
  const auto sinkName = m_context->defaultSinkName();
  if (!sinkName) throw TapError::step(QStringLiteral("get default output device"), QStringLiteral("none set"));
  const auto sink = m_context->sink(*sinkName);
  if (!sink || sink->monitorSourceName.isEmpty()) {
    throw TapError::step(QStringLiteral("get output device monitor"), *sinkName);
  }
  const PulseRecordStream::Format format{sink->sampleRate, sink->channels};
  m_converter = SampleConverter::make(format.sampleRate, format.channels);  // none: the tap runs and delivers nothing
  m_ring.configure({double(format.sampleRate), format.channels, true, true}, 4);
  m_stream = std::make_unique<PulseRecordStream>(m_context);
  AudioCaptureRing* ring = &m_ring;
  const int channels = format.channels;
  // The loop thread only copies into the ring.
  m_stream->setOnSamples([ring, channels](const float* samples, long frames) {
    const AudioBufferView buffer{samples, static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels) * 4};
    ring->write(std::span<const AudioBufferView>(&buffer, 1));
  });
  std::weak_ptr<SystemAudioTap> weak = weak_from_this();
  m_stream->setOnInterrupted([weak](const QString& why) {
    if (auto self = weak.lock()) self->requestRebuild(why);
  });
  if (const auto error = m_stream->start(sink->monitorSourceName, format, QStringLiteral("System audio"))) {
    throw TapError::step(QStringLiteral("monitor stream start"), *error);
  }
  m_builtForSink = *sinkName;
  m_monitorName = sink->monitorSourceName;
  startDrainTimer();
  qCInfo(lcSystemAudioTap).noquote() << QStringLiteral("System tap started (monitor %1)").arg(m_monitorName);
}

void SystemAudioTap::teardown() {
  m_drainTimer.reset();
  if (m_stream) {
    m_stream->stop();
    m_stream.reset();
  }
  // What was captured until the stop still reaches the owner.
  drain();
  m_converter.reset();
  m_ring.configure({}, 4);
  m_monitorName.clear();
}

void SystemAudioTap::startDrainTimer() {
  m_drainTimer.reset();
  std::weak_ptr<SystemAudioTap> weak = weak_from_this();
  m_drainTimer = Clock::shared().schedule(
      Milliseconds(50),
      [weak] {
        if (auto self = weak.lock()) self->drain();
      },
      Milliseconds(50));
}

void SystemAudioTap::drain() {
  m_ring.drain([this](const AudioCaptureRing::Drained& block) { deliver(block); });
}

void SystemAudioTap::deliver(const AudioCaptureRing::Drained& block) {
  if (block.droppedFrames > 0) {
    qCWarning(lcSystemAudioTap) << "System tap ring overflowed, dropped" << block.droppedFrames << "frames";
  }
  if (block.frames == 0 || !m_converter) return;
  if (block.sampleRate != m_converter->inputRate() || block.channels != m_converter->inputChannels()) {
    qCWarning(lcSystemAudioTap) << "Dropping" << block.frames << "system frames captured in a stale format";
    return;
  }
  auto samples = m_converter->convert(block.samples, block.frames);
  if (!samples.empty() && m_onSamples) m_onSamples(samples);
}

void SystemAudioTap::installOutputListener() {
  if (m_listenerId != 0 || !m_context) return;
  std::weak_ptr<SystemAudioTap> weak = weak_from_this();
  m_listenerId = PulseContext::addChangeListener([weak](PulseContext::Change change) {
    if (change != PulseContext::Change::server) return;
    if (auto self = weak.lock()) {
      self->m_control.post([weak] {
        if (auto tap = weak.lock()) tap->defaultOutputChanged();
      });
    }
  });
}

void SystemAudioTap::removeOutputListener() {
  if (m_listenerId == 0) return;
  PulseContext::removeChangeListener(m_listenerId);
  m_listenerId = 0;
}

void SystemAudioTap::defaultOutputChanged() {
  if (!m_isActive || !m_context) return;
  // Server events also cover changes of the default input; only a new
  // default output moves what we listen to.
  const auto sinkName = m_context->defaultSinkName();
  if (sinkName && *sinkName == m_builtForSink && m_stream) return;
  qCInfo(lcSystemAudioTap) << "Default output changed, rebuilding tap + aggregate";
  beginRebuild();
}

void SystemAudioTap::beginRebuild() {
  m_rebuildEpoch += 1;
  m_retryTimers.clear();
  teardown();
  rebuildAttempt(0, m_rebuildEpoch);
}

void SystemAudioTap::rebuildAttempt(int attempt, int epoch) {
  if (!m_isActive || epoch != m_rebuildEpoch || m_stream) return;
  try {
    build();
    if (attempt >= 1) {
      qCInfo(lcSystemAudioTap) << "Tap rebuilt after output change (attempt" << attempt + 1 << ")";
    }
    if (m_onRebuilt) m_onRebuilt();
  } catch (const TapError& error) {
    teardown();
    const int next = attempt + 1;
    if (next < 6) {
      std::weak_ptr<SystemAudioTap> weak = weak_from_this();
      const auto delay = Milliseconds(static_cast<long>(std::min(0.4 * next, 2.0) * 1000));
      m_retryTimers.push_back(Clock::shared().schedule(delay, [weak, next, epoch] {
        if (auto self = weak.lock()) {
          self->m_control.post([weak, next, epoch] {
            if (auto tap = weak.lock()) tap->rebuildAttempt(next, epoch);
          });
        }
      }));
      return;
    }
    qCCritical(lcSystemAudioTap).noquote()
        << QStringLiteral("Tap rebuild gave up after %1 attempts: %2").arg(next).arg(error.text());
    m_isActive = false;
    removeOutputListener();
    if (m_onFailure) m_onFailure(error.text());
  }
}

}  // namespace brevio
