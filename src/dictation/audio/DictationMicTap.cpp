#include "dictation/audio/DictationMicTap.h"

#include "audio/AudioEngineGraveyard.h"
#include "audio/AudioStartError.h"
#include "audio/InputDownmixer.h"
#include "audio/MixedAudioProcessor.h"
#include "audio/SampleConverter.h"
#include "dictation/audio/DictationEnginePool.h"
#include "dictation/engines/DictationEngine.h"
#include "platform/core/Clock.h"
#include "dictation/DictationLog.h"
#include "platform/core/Log.h"
#include "platform/core/SerialExecutor.h"
#include "platform/core/ThreadContext.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <cmath>
#include <cstring>

namespace brevio {

namespace {

constexpr long kVoiceRingCapacity = 65536;
const QString kStartUserText =
    QStringLiteral("The microphone didn't start. Reconnect it or pick another mic in your sound settings.");

SerialExecutor& dictationMicQueue() {
  static SerialExecutor* queue = new SerialExecutor(QStringLiteral("in.corvellan.Brevio.dictation.mic"));
  return *queue;
}

double uptimeSeconds() { return double(Clock::shared().monotonic().count()) / 1000.0; }

// A number as its decimal text, with ".0" for a whole one: 48000.0.
QString decimal(double value) {
  if (std::isfinite(value) && value == std::floor(value)) return QString::number(value, 'f', 1);
  return QString::number(value, 'g', 17);
}

std::uint32_t transportOf(std::uint32_t id) {
  for (const AudioInputDevice& device : AudioInputDevices::inputDevices()) {
    if (device.id == id) return device.transport;
  }
  return 0;
}

std::uint64_t elapsedMs(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// What the capture thread needs of one installed tap; nothing else of the
// tap is touched there.
struct TapPath {
  InputDownmixer downmixer;
  std::unique_ptr<SampleConverter> converter;
  long window = 64;
  int channels = 1;
  std::function<void(const std::vector<float>&)> sink;
  std::shared_ptr<MicVoiceRing> ring;
  std::shared_ptr<MicMeter> meter;
  std::shared_ptr<std::atomic<std::uint64_t>> delivered;
  std::shared_ptr<MicTapToken> token;

  void deliver(std::span<const AudioBufferView> buffers, long frames) {
    if (!token->live.load()) return;
    if (buffers.empty() || frames <= 0 || !buffers[0].data) return;
    const auto mono = downmixer.process(static_cast<const float*>(buffers[0].data), frames, channels);
    if (!mono || mono->empty()) return;
    const long n = static_cast<long>(mono->size());
    float level = 0;
    for (long start = 0; start < n; start += window) {
      const long end = std::min(start + window, n);
      double sum = 0;
      for (long i = start; i < end; ++i) sum += double((*mono)[i]) * (*mono)[i];
      const double rms = std::sqrt(sum / double(end - start));
      if (!(rms > 0)) continue;
      const double dB = 20.0 * std::log10(rms);
      const float windowLevel = dB >= -10 ? 1.0f : dB > -50 ? static_cast<float>((dB + 50) / 40) : 0.0f;
      level = std::max(level, windowLevel);
    }
    ring->write(mono->data(), n);
    meter->store(level);
    const std::vector<float> converted = converter->convert(mono->data(), n);
    if (converted.empty()) return;
    delivered->fetch_add(converted.size());
    if (sink) sink(converted);
  }
};

}  // namespace

bool isWiredTransport(std::uint32_t t) {
  using namespace Transport;
  return t == builtIn || t == usb || t == fireWire || t == pci || t == thunderbolt || t == hdmi || t == displayPort;
}

// MicMeter -------------------------------------------------------------------

MicMeter::~MicMeter() { stop(); }

void MicMeter::store(float level) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &level, sizeof bits);
  m_value.store(bits, std::memory_order_release);
  m_sequence.fetch_add(1, std::memory_order_acq_rel);
}

float MicMeter::value() const {
  const std::uint32_t bits = m_value.load(std::memory_order_acquire);
  float level = 0;
  std::memcpy(&level, &bits, sizeof level);
  return level;
}

void MicMeter::start(std::function<void(MicReading)> report, std::shared_ptr<MicVoiceRing> ring) {
  stop();
  std::uint64_t id = 0;
  {
    std::scoped_lock guard(m_readerLock);
    id = ++m_reader;
  }
  m_running.store(true);
  // The baseline is read here, not on the new thread: audio that arrives
  // before that thread first runs must still be reported.
  const std::uint64_t baseline = sequence();
  m_thread = std::thread([this, id, baseline, report = std::move(report), ring = std::move(ring)] {
    MicVoiceRing::Reader cursor;
    std::uint64_t last = baseline;
    while (m_running.load()) {
      const std::uint64_t now = sequence();
      if (now != last) {
        MicReading reading{value(), ring->readFrames(cursor, uptimeSeconds())};
        std::scoped_lock guard(m_readerLock);
        if (m_reader != id) return;
        if (report) report(std::move(reading));
      }
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
}

void MicMeter::stop() {
  m_running.store(false);
  if (m_thread.joinable()) {
    if (m_thread.get_id() == std::this_thread::get_id()) {
      m_thread.detach();
    } else {
      m_thread.join();
    }
  }
}

// The tap ----------------------------------------------------------------------

std::shared_ptr<DictationMicTap> DictationMicTap::make() { return std::shared_ptr<DictationMicTap>(new DictationMicTap()); }

DictationMicTap::DictationMicTap()
    : m_engine(DictationEnginePool::makeEngine()),
      m_meter(std::make_shared<MicMeter>()),
      m_voiceRing(std::make_shared<MicVoiceRing>(kVoiceRingCapacity)) {}

DictationMicTap::~DictationMicTap() {
  m_meter->stop();
  if (m_tapToken) m_tapToken->live.store(false);
  if (m_engine) {
    m_engine->setConfigurationChangeHandler(nullptr);
    AudioEngineGraveyard::retire(std::move(m_engine));
  }
}

QCoro::Task<void> DictationMicTap::start(Config config) {
  // The failure crosses back to the caller's thread as a value: thrown on
  // the queue, it would resume the caller there.
  struct Outcome {
    std::exception_ptr failure;
  };
  auto self = shared_from_this();
  // Named, not temporaries of the co_await: GCC 12 may destroy those twice.
  auto work = [self, config]() -> Outcome {
    try {
      self->startOnQueue(config);
      return {};
    } catch (...) {
      return {std::current_exception()};
    }
  };
  QCoro::Task<Outcome> running = dictationMicQueue().run(std::move(work));
  const Outcome outcome = co_await std::move(running);
  if (outcome.failure) std::rethrow_exception(outcome.failure);
}

QCoro::Task<DictationMicTap::Identity> DictationMicTap::identify() {
  auto self = shared_from_this();
  auto work = [self] { return Identity{self->inputName(), self->inputKind(), self->m_inputFallbackNotice}; };
  QCoro::Task<Identity> running = dictationMicQueue().run(std::move(work));
  co_return co_await std::move(running);
}

void DictationMicTap::stop() {
  auto self = shared_from_this();
  dictationMicQueue().post([self] { self->stopOnQueue(); });
}

QCoro::Task<void> DictationMicTap::warm() {
  auto self = shared_from_this();
  auto work = [self] { self->warmOnQueue(); };
  QCoro::Task<void> running = dictationMicQueue().run(std::move(work));
  co_await std::move(running);
}

std::uint64_t DictationMicTap::deliveredFrames() const { return m_delivery ? m_delivery->frames.load() : 0; }

void DictationMicTap::startOnQueue(Config config) {
  m_stopped = false;
  m_stopComplete = false;
  m_rebuilds = 0;
  m_recentRebuilds.clear();
  m_silentEngineRecoveries = 0;
  DictationEnginePool::watchDevices();
  m_startEpoch = DictationEnginePool::epoch();
  if (!m_tapped) {
    const auto device = resolveInput();
    if (device) {
      if (auto warm = DictationEnginePool::take(device)) {
        AudioEngineGraveyard::retire(std::exchange(m_engine, std::move(warm)));
        m_reusedPin = device;
        qCInfo(lcDictation).noquote() << "dictation: reusing the warm mic engine";
      }
    }
  }
  m_config = config;
  const std::vector<double> delays = startRetryDelays(0.9, 0.25);
  for (std::size_t attempt = 0;; ++attempt) {
    QString technical;
    bool transient = false;
    try {
      openMic();
      break;
    } catch (const AudioStartError& error) {
      technical = error.technical();
      transient = error.isTransient();
    } catch (const std::exception& error) {
      technical = QString::fromUtf8(error.what());
    }
    if (transient && attempt < delays.size()) {
      qCInfo(lcDictation).noquote()
          << QStringLiteral("dictation: mic start attempt %1 failed, retrying: %2").arg(attempt + 1).arg(technical);
      m_engine->stop();
      if (m_tapToken) m_tapToken->live.store(false);
      m_tapToken.reset();
      m_tapped = false;
      QThread::msleep(static_cast<unsigned long>(delays[attempt] * 1000));
      continue;
    }
    qCCritical(lcDictation).noquote() << QStringLiteral("dictation: mic did not come up: %1").arg(technical);
    m_config.reset();
    throw DictationEngineError::sessionFailed(QStringLiteral("the microphone didn't come up"));
  }
  m_meter->start(config.level, m_voiceRing);
  observeConfigurationChanges();
  scheduleSilentEngineCheck();
}

void DictationMicTap::openMic() {
  const auto device = resolveInput();
  ++m_generation;
  const auto t0 = std::chrono::steady_clock::now();
  bool fresh = true;
  if (m_reusedPin) {
    const std::uint32_t reused = *std::exchange(m_reusedPin, std::nullopt);
    fresh = false;
    if (!device || *device != reused) {
      qCInfo(lcDictation).noquote()
          << "dictation: the mic plan changed since the warm engine was taken — building a fresh one";
      replaceEngine();
      fresh = true;
    }
  }
  const auto t1 = std::chrono::steady_clock::now();
  const bool pinned = pin(device, *m_engine);
  const auto t2 = std::chrono::steady_clock::now();
  if (!fresh && !pinned) {
    qCInfo(lcDictation).noquote() << "dictation: the warm mic engine refused its pin — building a fresh one";
    replaceEngine();
    throw AudioStartError(kStartUserText, QStringLiteral("the warm mic engine could not be pointed at its device"), true);
  }
  m_delivery = std::make_shared<Delivery>();
  m_tapToken = std::make_shared<MicTapToken>();
  m_tapToken->live.store(true);
  m_installedFormat = startMicTap(*m_engine, m_delivery, m_tapToken);
  const auto t3 = std::chrono::steady_clock::now();
  qCInfo(lcDictation).noquote() << QStringLiteral("dictation: mic up in %1 ms (input node %2, pin %3, tap+start %4)")
                                          .arg(elapsedMs(t0, t3))
                                          .arg(elapsedMs(t0, t1))
                                          .arg(elapsedMs(t1, t2))
                                          .arg(elapsedMs(t2, t3));
  m_tapped = true;
}

MicEngine::Format DictationMicTap::startMicTap(MicEngine& engine, std::shared_ptr<Delivery> delivery,
                                               std::shared_ptr<MicTapToken> token) {
  const auto format = engine.inputFormat();
  const double rate = format ? format->sampleRate : 0;
  const int channels = format ? format->channels : 0;
  if (!(rate > 0) || channels <= 0) {
    throw AudioStartError(kStartUserText,
                          QStringLiteral("input has no valid format yet (%1 Hz, %2 ch)").arg(decimal(rate)).arg(channels),
                          true);
  }
  auto downmixer = InputDownmixer::make(channels, rate, static_cast<long>(rate));
  if (!downmixer) {
    throw AudioStartError(kStartUserText,
                          QStringLiteral("no downmixer for %1 ch at %2 Hz").arg(channels).arg(decimal(rate)), true);
  }
  auto converter = SampleConverter::make(rate, 1);
  if (!converter) {
    throw AudioStartError(kStartUserText,
                          QStringLiteral("no converter from %1 Hz / %2 ch to %3 Hz")
                              .arg(decimal(rate))
                              .arg(channels)
                              .arg(decimal(SampleConverter::kTargetRate)),
                          true);
  }
  long window = static_cast<long>(0.01 * rate);
  if (window < 65) window = 64;
  engine.removeTap();
  m_voiceRing->beginBuild(rate);
  auto delivered = std::shared_ptr<std::atomic<std::uint64_t>>(delivery, &delivery->frames);
  auto path = std::make_shared<TapPath>(TapPath{std::move(*downmixer), std::move(converter), window, channels,
                                                m_config ? m_config->sink : nullptr, m_voiceRing, m_meter,
                                                std::move(delivered), std::move(token)});
  engine.installTap([path](std::span<const AudioBufferView> buffers, long frames) { path->deliver(buffers, frames); });
  if (const auto error = engine.start()) {
    engine.stop();
    engine.removeTap();
    throw AudioStartError(kStartUserText, QStringLiteral("audio engine failed to start: ") + *error, true);
  }
  return *format;
}

void DictationMicTap::stopOnQueue() {
  m_stopped = true;
  stopTap();
  m_stopComplete = true;
}

void DictationMicTap::stopTap() {
  m_config.reset();
  const auto pinnedDevice = std::exchange(m_pinnedDeviceID, std::nullopt);
  m_pinnedAt.reset();
  m_installedFormat.reset();
  m_engine->setConfigurationChangeHandler(nullptr);
  ++m_observerToken;
  m_meter->stop();
  m_timers.clear();
  if (pinnedDevice && deliveredFrames() > 0) {
    // Corked, not closed: the next take on this device starts by uncorking.
    if (m_tapToken) m_tapToken->live.store(false);
    m_tapToken.reset();
    m_tapped = false;
    m_engine->removeTap();
    m_engine->pause();
    DictationEnginePool::park(std::exchange(m_engine, DictationEnginePool::makeEngine()), *pinnedDevice, m_startEpoch);
    return;
  }
  halt();
  if (!pinnedDevice) return;
  qCInfo(lcDictation).noquote()
      << QStringLiteral("dictation: not keeping the mic engine warm — the take delivered no audio (%1 callbacks)")
             .arg(m_meter->sequence());
  replaceEngine();
}

void DictationMicTap::warmOnQueue() {
  DictationEnginePool::watchDevices();
  const std::uint64_t epoch = DictationEnginePool::epoch();
  const auto device = resolveInput();
  if (!device || !isWiredTransport(transportOf(*device))) return;
  const auto started = std::chrono::steady_clock::now();
  auto engine = DictationEnginePool::makeEngine();
  if (!DictationEnginePool::pointInput(*device, *engine, QStringLiteral("warming up for the next dictation"))) {
    AudioEngineGraveyard::retire(std::move(engine));
    return;
  }
  if (engine->start()) {
    AudioEngineGraveyard::retire(std::move(engine));
    return;
  }
  engine->pause();
  qCInfo(lcDictation).noquote()
      << QStringLiteral("dictation: warmed a mic engine in %1 ms for the Bluetooth default input")
             .arg(elapsedMs(started, std::chrono::steady_clock::now()));
  DictationEnginePool::park(std::move(engine), *device, epoch);
}

void DictationMicTap::halt() {
  m_engine->stop();
  if (m_tapToken) m_tapToken->live.store(false);
  m_tapToken.reset();
  m_tapped = false;
}

void DictationMicTap::replaceEngine() {
  m_engine->setConfigurationChangeHandler(nullptr);
  AudioEngineGraveyard::retire(std::exchange(m_engine, DictationEnginePool::makeEngine()));
}

// Input choice -----------------------------------------------------------------

std::optional<std::uint32_t> DictationMicTap::resolveInput() {
  m_inputFallbackNotice.reset();
  AudioInputDevices::dropHiddenChoices();
  const auto stored = AudioInputDevices::storedChoice(QLatin1String(kDictationInputDeviceKey));
  const AudioInputDevices::Resolution resolution = AudioInputDevices::device(stored);
  std::optional<std::uint32_t> candidate;
  if (const auto* chosen = std::get_if<AudioInputDevices::Chosen>(&resolution)) {
    m_chosenDevice = chosen->device;
    candidate = chosen->device.id;
  } else if (const auto* missing = std::get_if<AudioInputDevices::Missing>(&resolution)) {
    m_chosenDevice.reset();
    qCInfo(lcDictation).noquote()
        << QStringLiteral("dictation: the chosen mic (%1) is not connected — using the system default").arg(missing->uid);
    m_inputFallbackNotice = QStringLiteral("Your chosen mic isn't connected. This one used the system default.");
    candidate = AudioInputDevices::defaultInputDevice();
  } else {
    m_chosenDevice.reset();
    candidate = DictationEnginePool::automaticInput();
  }
  return applyLidCheck(candidate);
}

std::optional<std::uint32_t> DictationMicTap::applyLidCheck(std::optional<std::uint32_t> candidate) {
  const AudioInputDevices::LidSubstitution substitution = AudioInputDevices::lidSubstitution(candidate);
  if (std::holds_alternative<AudioInputDevices::NoMic>(substitution)) {
    m_inputFallbackNotice =
        QStringLiteral("Your laptop's lid is closed, which turns its mic off. Open it or connect a mic.");
    qCInfo(lcDictation).noquote() << "dictation: the lid is closed and there is no other mic — the built-in one hears nothing";
    return candidate;
  }
  if (const auto* use = std::get_if<AudioInputDevices::Use>(&substitution)) {
    m_inputFallbackNotice = QStringLiteral("Your laptop's lid is closed, so this used ") + use->device.name +
                            QLatin1Char('.');
    qCInfo(lcDictation).noquote()
        << QStringLiteral("dictation: the lid is closed — recording from %1 instead of the built-in mic")
               .arg(use->device.name);
    m_chosenDevice.reset();
    return use->device.id;
  }
  return candidate;
}

bool DictationMicTap::pin(std::optional<std::uint32_t> device, MicEngine& engine) {
  m_pinnedDeviceID.reset();
  m_pinnedAt.reset();
  if (!device) {
    // Unpinned, the engine follows the system default, not a device it was
    // pointed at before.
    engine.setDevice(std::nullopt);
    return false;
  }
  const QString reason = m_chosenDevice ? QStringLiteral("your choice") : QStringLiteral("automatic");
  if (!DictationEnginePool::pointInput(*device, engine, reason)) return false;
  m_pinnedDeviceID = device;
  m_pinnedAt = Clock::shared().now();
  return true;
}

std::optional<QString> DictationMicTap::inputName() const {
  const auto device = m_pinnedDeviceID ? m_pinnedDeviceID : AudioInputDevices::defaultInputDevice();
  if (!device) return std::nullopt;
  const auto name = AudioInputDevices::nameOf(*device);
  if (!name || name->isEmpty()) return std::nullopt;
  return name;
}

QString DictationMicTap::inputKind() const {
  const auto device = m_pinnedDeviceID ? m_pinnedDeviceID : AudioInputDevices::defaultInputDevice();
  if (!device) return QStringLiteral("unknown");
  const std::uint32_t transport = transportOf(*device);
  if (transport == Transport::bluetooth || transport == Transport::bluetoothLE) return QStringLiteral("bluetooth");
  if (transport == Transport::builtIn) return QStringLiteral("builtin");
  if (transport == Transport::usb) return QStringLiteral("usb");
  return QStringLiteral("unknown");
}

// Recovery -------------------------------------------------------------------------

void DictationMicTap::observeConfigurationChanges() {
  const std::uint64_t token = ++m_observerToken;
  std::weak_ptr<DictationMicTap> weak = weak_from_this();
  // The sound server's loop thread calls this: it only hands the change over.
  m_engine->setConfigurationChangeHandler([weak, token] {
    dictationMicQueue().post([weak, token] {
      if (auto self = weak.lock()) self->handleConfigurationChange(token);
    });
  });
}

void DictationMicTap::handleConfigurationChange(std::uint64_t token) {
  if (m_stopped || !m_config) return;
  if (token != m_observerToken) return;
  if (isOwnPinChange()) {
    qCInfo(lcDictation).noquote()
        << "dictation: ignoring the configuration change from our own mic pin (input format unchanged)";
    return;
  }
  ++m_rebuilds;
  const QDateTime now = Clock::shared().now();
  std::erase_if(m_recentRebuilds, [&](const QDateTime& at) { return at.msecsTo(now) >= 3000; });
  m_recentRebuilds.push_back(now);
  if (m_recentRebuilds.size() < 6) {
    qCInfo(lcDictation).noquote() << "dictation: audio configuration changed mid-session — rebuilding the mic tap";
    rebuild(0);
    return;
  }
  const QString message =
      QStringLiteral("the audio device kept changing (%1 rebuilds in %2 s)").arg(m_recentRebuilds.size()).arg(3);
  qCCritical(lcDictation).noquote() << QStringLiteral("dictation: %1 — stopping instead of rebuilding again").arg(message);
  const auto onFault = m_config->onFault;
  m_recentRebuilds.clear();
  m_stopped = true;
  m_config.reset();
  halt();
  fault(message, onFault);
}

bool DictationMicTap::isOwnPinChange() const {
  if (!m_pinnedAt || m_pinnedAt->msecsTo(Clock::shared().now()) >= 1000) return false;
  return m_engine->isRunning() && inputFormatUnchanged();
}

bool DictationMicTap::inputFormatUnchanged() const {
  if (!m_installedFormat) return false;
  const auto now = m_engine->inputFormat();
  return now && now->sampleRate == m_installedFormat->sampleRate && now->channels == m_installedFormat->channels;
}

void DictationMicTap::rebuild(int attempt) {
  if (!m_config) return;
  halt();
  QString text;
  try {
    openMic();
    qCInfo(lcDictation).noquote()
        << QStringLiteral("dictation: mic tap rebuilt after the device change (attempt %1)").arg(attempt + 1);
    scheduleSilentEngineCheck();
    return;
  } catch (const AudioStartError& error) {
    text = error.technical();
  } catch (const std::exception& error) {
    text = QString::fromUtf8(error.what());
  }
  static constexpr double kDelays[] = {0, 0.35, 0.9};
  const int next = attempt + 1;
  if (next < 3) {
    scheduleOnQueue(kDelays[next], [next](DictationMicTap& tap) {
      if (!tap.m_stopped && tap.m_config) tap.rebuild(next);
    });
    return;
  }
  const QString message = QStringLiteral("the audio device changed and the mic could not be reopened: ") + text;
  qCCritical(lcDictation).noquote() << QStringLiteral("dictation: %1").arg(message);
  fault(message, m_config->onFault);
}

void DictationMicTap::scheduleSilentEngineCheck() {
  const std::uint64_t generation = m_generation;
  scheduleOnQueue(0.7, [generation](DictationMicTap& tap) { tap.checkSilentEngine(generation); });
}

void DictationMicTap::checkSilentEngine(std::uint64_t generation) {
  if (m_stopped || !m_config) return;
  if (generation != m_generation) return;
  if (deliveredFrames() > 0) return;
  const auto device = m_pinnedDeviceID ? m_pinnedDeviceID : AudioInputDevices::defaultInputDevice();
  if (!device || !isWiredTransport(transportOf(*device))) return;
  const std::uint64_t callbacks = m_meter->sequence();
  if (m_silentEngineRecoveries != 0) {
    qCCritical(lcDictation).noquote()
        << QStringLiteral("dictation: still no audio after a fresh engine (%1 callbacks) — leaving the take as it is")
               .arg(callbacks);
    return;
  }
  m_silentEngineRecoveries = 1;
  qCCritical(lcDictation).noquote()
      << QStringLiteral("dictation: no audio reached the recognizer %1 ms after the mic came up (%2 callbacks) — "
                        "rebuilding on a fresh engine")
             .arg(700)
             .arg(callbacks);
  halt();
  replaceEngine();
  observeConfigurationChanges();
  rebuild(0);
}

void DictationMicTap::scheduleOnQueue(double seconds, std::function<void(DictationMicTap&)> work) {
  std::weak_ptr<DictationMicTap> weak = weak_from_this();
  auto timer = Clock::shared().schedule(Milliseconds(static_cast<long>(seconds * 1000)), [weak, work] {
    dictationMicQueue().post([weak, work] {
      if (auto self = weak.lock()) work(*self);
    });
  });
  m_timers.push_back(std::move(timer));
}

void DictationMicTap::fault(const QString& message, std::function<void(QString)> onFault) {
  if (!onFault) return;
  postTo(QCoreApplication::instance(), [onFault, message] { onFault(message); });
}

}  // namespace brevio
