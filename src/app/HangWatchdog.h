#pragma once

#include "platform/core/Clock.h"
#include "platform/core/SerialExecutor.h"

#include <QByteArray>
#include <QMutex>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

// Notices the main thread not answering. Every probe interval it asks the
// main thread to answer; a probe that stays unanswered past the threshold
// has the main thread's stack taken, and once the answer comes the hang is
// reported with its full length. A run that dies during a hang leaves that
// to its unclean-exit report.
class HangWatchdog : public std::enable_shared_from_this<HangWatchdog> {
 public:
  static constexpr Milliseconds kProbeInterval{500};
  static constexpr Milliseconds kHangThreshold{2000};

  struct Hang {
    double durationSeconds = 0;
    QByteArray callStackTree;  // empty when no stack could be taken
  };

  // Asks the main thread to run `answer` when it gets to it.
  using Probe = std::function<void(std::function<void()> answer)>;
  // The main thread's stack as JSON, taken from the watchdog's thread.
  using SampleStack = std::function<QByteArray()>;
  using Report = std::function<void(const Hang&)>;

  HangWatchdog(Probe probe, SampleStack sampleStack, Report report, Milliseconds threshold = kHangThreshold,
               Milliseconds interval = kProbeInterval);
  ~HangWatchdog();

  // The watchdog of this run: probes the real main thread from its own
  // thread and hands each hang to the crash reporter. Main thread only.
  static std::shared_ptr<HangWatchdog> startForMainThread();
  static std::shared_ptr<HangWatchdog>& shared();

  // Looks every interval on the calling thread's clock timers.
  void start();
  void stop();
  // Like start() and stop(), on a thread of the watchdog's own.
  void startOnOwnThread();
  void stopAndWait();

  // One look: sends a probe, takes the stack of an overdue one, reports an answered hang.
  void check();

  // The real probe and stack sampler; the sampler needs installing on the main thread first.
  static void installStackSampler();
  static void askMainThread(std::function<void()> answer);
  static QByteArray sampleMainThreadStack();

 private:
  void answered(quint64 probe, Milliseconds at);

  Probe m_probe;
  SampleStack m_sampleStack;
  Report m_report;
  Milliseconds m_threshold;
  Milliseconds m_interval;

  QMutex m_mutex;
  quint64 m_probeId = 0;
  bool m_waiting = false;
  Milliseconds m_sentAt{0};
  std::optional<Milliseconds> m_answeredAt;
  std::optional<QByteArray> m_stack;

  std::unique_ptr<ClockTimer> m_timer;  // touched on the checking thread only
  std::unique_ptr<SerialExecutor> m_thread;
};

}  // namespace brevio
