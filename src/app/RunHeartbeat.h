#pragma once

#include "app/LaunchMarker.h"
#include "platform/core/Clock.h"
#include "platform/core/SerialExecutor.h"

#include <QMutex>

#include <functional>
#include <memory>

namespace brevio {

// What the main thread reported at its last answer to the heartbeat.
struct RunSnapshot {
  double answeredUptime = 0;
  QStringList activities;  // sorted
  bool onboarded = false;
  QStringList permissions;
  bool operator==(const RunSnapshot&) const = default;

  // Main thread only.
  static RunSnapshot capture();
};

// Rewrites this run's marker every 10 s from its own thread, so a frozen
// main thread shows as a main-thread answer that stops advancing while the
// marker's own time goes on.
class RunHeartbeat : public std::enable_shared_from_this<RunHeartbeat> {
 public:
  static constexpr Milliseconds kInterval{10000};

  RunHeartbeat(LaunchMarker run, LaunchMarkerStore store, std::function<RunSnapshot()> snapshot);
  ~RunHeartbeat();

  static std::shared_ptr<RunHeartbeat>& shared();

  void start();                 // any thread: begins a new chain of ticks
  void stopAndWait();           // removes the marker before returning
  void tick(quint64 generation);  // on the heartbeat's strand

  LaunchMarker marker() const;
  quint64 generation() const;
  SerialExecutor& strand() { return m_strand; }

 private:
  void begin();
  void requestSnapshot();

  SerialExecutor m_strand{QStringLiteral("in.corvellan.Brevio.run-heartbeat")};
  LaunchMarkerStore m_store;
  std::function<RunSnapshot()> m_snapshot;

  mutable QMutex m_mutex;
  LaunchMarker m_run;
  std::optional<RunSnapshot> m_latest;
  bool m_running = false;
  quint64 m_generation = 0;
  std::unique_ptr<ClockTimer> m_nextTick;  // touched on the strand only
};

// The resident memory of this process in MiB, or nothing when unreadable.
std::optional<qint64> residentMemoryMB();

}  // namespace brevio
