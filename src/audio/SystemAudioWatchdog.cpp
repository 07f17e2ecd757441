#include "audio/SystemAudioWatchdog.h"

namespace brevio::SystemAudioWatchdog {
namespace {
constexpr double kSilentRatio = 0.999;
constexpr std::uint64_t kLoudMic = 16000;
constexpr double kMinimumWindow = 120;
constexpr double kCooldown = 600;
}  // namespace

double uptimeSeconds() { return double(Clock::shared().monotonic().count()) / 1000.0; }

Runner::Runner(Engine engine, std::function<bool()> callActive, std::function<bool()> isCurrent,
               std::function<double()> now, Milliseconds interval, std::function<void(const Event&)> onEvent)
    : m_engine(std::move(engine)),
      m_callActive(std::move(callActive)),
      m_isCurrent(std::move(isCurrent)),
      m_now(std::move(now)),
      m_interval(interval),
      m_onEvent(std::move(onEvent)) {}

Runner::~Runner() { *m_alive = false; }

void Runner::start() {
  m_timer.reset();
  m_epoch += 1;
  m_monitor = {};
  m_announced = false;
  std::weak_ptr<bool> alive = m_alive;
  m_timer = Clock::shared().schedule(
      m_interval,
      [this, alive] {
        if (!alive.lock()) return;
        if (!m_isCurrent()) {
          // A runner whose recording is over never comes back by itself.
          m_timer.reset();
          return;
        }
        tick();
      },
      m_interval);
}

void Runner::stop() {
  m_timer.reset();
  m_epoch += 1;
  m_announced = false;
}

void Runner::tick() {
  const int epoch = m_epoch;
  const bool capturing = m_engine.isCapturing ? m_engine.isCapturing() : false;
  const Window window = (m_engine.window ? m_engine.window() : std::nullopt).value_or(Window{});
  if (epoch != m_epoch || !m_isCurrent()) return;
  const bool callActive = m_callActive();
  const double now = m_now();
  if (callActive != m_monitor.callActive) {
    // Every change of the call state starts a clean window.
    m_monitor.callActive = callActive;
    if (m_engine.resetWindow) m_engine.resetWindow();
    return;
  }
  if (!(callActive && capturing)) return;
  const bool silent =
      window.systemSamples == 0 || double(window.systemZeroSamples) / double(window.systemSamples) >= kSilentRatio;
  if (!silent) {
    if (m_announced) {
      m_announced = false;
      m_onEvent({Event::Kind::recovered, {}});
    }
    if (m_engine.resetWindow) m_engine.resetWindow();
    return;
  }
  if (window.micLoudSamples < kLoudMic || window.seconds < kMinimumWindow) return;
  if (m_monitor.lastRebuildAt && now - *m_monitor.lastRebuildAt < kCooldown) {
    m_onEvent({Event::Kind::stuck, {}});
    m_announced = true;
    if (m_engine.resetWindow) m_engine.resetWindow();
    return;
  }
  m_monitor.lastRebuildAt = now;
  m_announced = true;
  m_onEvent({Event::Kind::rebuilding, window});
  if (m_engine.rebuild) m_engine.rebuild(QLatin1String(kRebuildReason));
}

}  // namespace brevio::SystemAudioWatchdog
