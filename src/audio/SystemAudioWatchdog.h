#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "audio/MeetingMix.h"
#include "platform/core/Clock.h"

namespace brevio {

// Watches a call for a system side that stays digital silence for minutes
// while the microphone hears speech, asks for one rebuild of the system tap
// at most every 600 s, and tells the meeting what happened.
namespace SystemAudioWatchdog {

using Window = SystemAudioWindowCounters;

struct Event {
  enum class Kind { rebuilding, stuck, recovered };
  Kind kind = Kind::recovered;
  Window window;  // for rebuilding
  bool operator==(const Event&) const = default;
};

struct Monitor {
  bool callActive = false;
  std::optional<double> lastRebuildAt;
};

inline constexpr char kRebuildReason[] = "watchdog: silent system side while the mic hears speech";

double uptimeSeconds();

// Runs on the main thread. The engine operations act on the recording's mixer
// at the moment of each call.
class Runner {
 public:
  struct Engine {
    std::function<bool()> isCapturing;
    std::function<std::optional<Window>()> window;
    std::function<void()> resetWindow;
    std::function<void(const QString&)> rebuild;
  };

  Runner(Engine engine, std::function<bool()> callActive, std::function<bool()> isCurrent, std::function<double()> now,
         Milliseconds interval, std::function<void(const Event&)> onEvent);
  ~Runner();

  void start();
  void stop();
  void tick();
  const Monitor& monitor() const { return m_monitor; }
  bool isRunning() const { return m_timer != nullptr; }
  // A rebuilding or stuck event was sent and no recovered one since.
  bool announced() const { return m_announced; }

 private:
  Engine m_engine;
  std::function<bool()> m_callActive;
  std::function<bool()> m_isCurrent;
  std::function<double()> m_now;
  Milliseconds m_interval;
  std::function<void(const Event&)> m_onEvent;
  Monitor m_monitor;
  std::unique_ptr<ClockTimer> m_timer;
  int m_epoch = 0;
  bool m_announced = false;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace SystemAudioWatchdog
}  // namespace brevio
