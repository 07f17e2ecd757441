#include "audio/AudioEngineGraveyard.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/AudioLog.h"
#include "audio/MicEngine.h"
#include "audio/PulseContext.h"
#include "platform/core/Clock.h"
#include "platform/core/SerialExecutor.h"

namespace brevio {
namespace {

struct Yard {
  EngineReleasePolicy<std::shared_ptr<MicEngine>> policy;
  std::vector<std::shared_ptr<MicEngine>> keptForever;
  std::optional<double> sweepAt;
  std::vector<std::unique_ptr<ClockTimer>> timers;
};

std::mutex g_lock;
Yard& yard() {
  static Yard* instance = new Yard();  // lives as long as the process
  return *instance;
}

SerialExecutor& sweepQueue() {
  static SerialExecutor* queue = new SerialExecutor(QStringLiteral("in.corvellan.Brevio.audio.graveyard"));
  return *queue;
}

std::atomic<bool> g_watchInstalled{false};
std::once_flag g_watchOnce;

double uptimeSeconds() { return double(Clock::shared().monotonic().count()) / 1000.0; }

void sweep();

void scheduleSweep(double at) {
  if (!std::isfinite(at)) return;
  {
    std::scoped_lock guard(g_lock);
    Yard& y = yard();
    if (y.sweepAt && !(at < *y.sweepAt)) return;
    y.sweepAt = at;
  }
  const double delay = std::max(0.5, at - uptimeSeconds());
  sweepQueue().post([delay] {
    auto timer =
        Clock::shared().schedule(Milliseconds(static_cast<long>(delay * 1000)), [] { sweepQueue().post(sweep); });
    std::scoped_lock guard(g_lock);
    auto& timers = yard().timers;
    timers.push_back(std::move(timer));
    if (timers.size() > 16) timers.erase(timers.begin());  // fired long ago
  });
}

void sweep() {
  {
    std::scoped_lock guard(g_lock);
    yard().sweepAt.reset();
  }
  int freed = 0;
  std::optional<double> nextCheck;
  for (;;) {
    EngineReleasePolicy<std::shared_ptr<MicEngine>>::Answer answer;
    {
      std::scoped_lock guard(g_lock);
      answer = yard().policy.releasable(uptimeSeconds());
    }
    nextCheck = answer.nextCheck;
    if (!answer.item) break;
    if (*answer.item) (*answer.item)->stop();
    answer.item->reset();
    ++freed;
  }
  if (freed > 0) {
    qCInfo(lcAudio).noquote() << QStringLiteral("audio: freed %1 retired engine(s), the hardware was quiet").arg(freed);
  }
  if (nextCheck) scheduleSweep(*nextCheck);
}

}  // namespace

void AudioEngineGraveyard::ensureDeviceWatch() {
  std::call_once(g_watchOnce, [] {
    g_watchInstalled.store(true);
    {
      // Whether the devices are quiet is unknown until a connection is heard.
      std::scoped_lock guard(g_lock);
      yard().policy.lastChange = std::numeric_limits<double>::infinity();
    }
    // Every connection the process makes tells the listener, later ones too.
    PulseContext::addChangeListener([](PulseContext::Change) { noteChange(); });
    if (PulseContext::serverConfigured() && PulseContext::shared()) {
      noteChange();  // the connection may be older than the listener
      return;
    }
    qCCritical(lcAudio) << "audio: could not watch the devices (status -1) — retired engines are kept until a sound "
                           "server answers";
  });
}

bool AudioEngineGraveyard::isDeviceWatchInstalled() { return g_watchInstalled.load(); }

void AudioEngineGraveyard::noteChange() {
  const double now = uptimeSeconds();
  bool wasUnwatched = false;
  {
    std::scoped_lock guard(g_lock);
    auto& policy = yard().policy;
    wasUnwatched = policy.lastChange == std::numeric_limits<double>::infinity();
    policy.lastChange = wasUnwatched ? now : std::max(policy.lastChange, now);
  }
  // No sweep was left waiting while nothing could be heard.
  if (wasUnwatched) scheduleSweep(now + 30);
}

void AudioEngineGraveyard::retire(std::shared_ptr<MicEngine> engine) {
  if (!engine) return;
  ensureDeviceWatch();
  const double now = uptimeSeconds();
  std::size_t waiting = 0;
  {
    std::scoped_lock guard(g_lock);
    yard().policy.held.push_back({std::move(engine), now});
    waiting = yard().policy.held.size();
  }
  qCInfo(lcAudio).noquote() << QStringLiteral("audio: retired an engine, %1 waiting for quiet hardware").arg(waiting);
  scheduleSweep(now + 30);
}

void AudioEngineGraveyard::keepForever(std::shared_ptr<MicEngine> engine) {
  if (!engine) return;
  std::size_t kept = 0;
  {
    std::scoped_lock guard(g_lock);
    yard().keptForever.push_back(std::move(engine));
    kept = yard().keptForever.size();
  }
  qCInfo(lcAudio).noquote() << QStringLiteral("audio: keeping a stuck engine for good (%1 so far)").arg(kept);
}

int AudioEngineGraveyard::heldCount() {
  std::scoped_lock guard(g_lock);
  return static_cast<int>(yard().policy.held.size());
}

int AudioEngineGraveyard::foreverCount() {
  std::scoped_lock guard(g_lock);
  return static_cast<int>(yard().keptForever.size());
}

void AudioEngineGraveyard::sweepNow() {
  sweepQueue().post(sweep);
  sweepQueue().drain();
}

}  // namespace brevio
