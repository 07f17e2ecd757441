#pragma once

#include "platform/core/Cancellation.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace brevio {

using Milliseconds = std::chrono::milliseconds;

// A scheduled callback; destroying the handle cancels it.
class ClockTimer {
 public:
  virtual ~ClockTimer() = default;
};

// Every "now", sleep and timer of the application goes through a Clock so
// tests can run an hour of timers in milliseconds with VirtualClock.
// Callbacks run on the thread that scheduled them (it needs an event loop).
class Clock {
 public:
  virtual ~Clock() = default;

  virtual QDateTime now() const = 0;          // wall-clock time, UTC
  virtual Milliseconds monotonic() const = 0;  // steady time since an arbitrary start

  // Runs `callback` after `delay`, then every `repeatEvery` when given.
  [[nodiscard]] virtual std::unique_ptr<ClockTimer> schedule(Milliseconds delay, std::function<void()> callback,
                                                             std::optional<Milliseconds> repeatEvery = {}) = 0;

  // Completes after `duration`; yields false when `token` cancelled it first.
  QCoro::Task<bool> sleep(Milliseconds duration, CancellationToken token = {});

  static Clock& shared();
  // Replaces what shared() returns (tests); pass nullptr to restore.
  static void overrideShared(Clock* clock);
};

class SystemClock final : public Clock {
 public:
  QDateTime now() const override;
  Milliseconds monotonic() const override;
  std::unique_ptr<ClockTimer> schedule(Milliseconds delay, std::function<void()> callback,
                                       std::optional<Milliseconds> repeatEvery = {}) override;
};

// A clock that only moves when told. advance() fires every timer that falls
// due, in time order, with now() set to each timer's due time, and lets the
// event loop deliver what those callbacks posted.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
  ~VirtualClock() override;

  QDateTime now() const override;
  Milliseconds monotonic() const override;
  std::unique_ptr<ClockTimer> schedule(Milliseconds delay, std::function<void()> callback,
                                       std::optional<Milliseconds> repeatEvery = {}) override;

  void advance(Milliseconds by);
  void setNow(const QDateTime& now);  // moves the wall clock only; timers keep their offsets
  int pendingTimerCount() const;
  // Whether a timer is due exactly `delay` from now: lets a test tell its
  // timer from others that happen to be pending.
  bool hasTimerDueIn(Milliseconds delay) const;

 private:
  struct Entry;
  class Handle;
  std::shared_ptr<Entry> nextDue(Milliseconds limit);

  QDateTime m_start;
  Milliseconds m_elapsed{0};
  quint64 m_nextId = 1;
  std::vector<std::shared_ptr<Entry>> m_entries;
};

// Installs a VirtualClock as Clock::shared() for the scope (tests).
class ScopedVirtualClock {
 public:
  ScopedVirtualClock() { Clock::overrideShared(&clock); }
  ~ScopedVirtualClock() { Clock::overrideShared(nullptr); }
  ScopedVirtualClock(const ScopedVirtualClock&) = delete;
  ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
  VirtualClock* operator->() { return &clock; }
  VirtualClock clock;
};

}  // namespace brevio
