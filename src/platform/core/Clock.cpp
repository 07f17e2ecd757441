#include "platform/core/Clock.h"

#include "platform/core/ThreadContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <mutex>

namespace brevio {
namespace {

std::atomic<Clock*> g_override{nullptr};

class QtTimerHandle final : public ClockTimer {
 public:
  explicit QtTimerHandle(QTimer* timer) : m_timer(timer) {}
  ~QtTimerHandle() override {
    if (m_timer) {
      m_timer->stop();
      m_timer->deleteLater();  // may be destroyed from inside its own timeout
    }
  }

 private:
  QPointer<QTimer> m_timer;
};

// The shared state of one sleep: whichever of the timer and the cancellation
// comes first resumes the coroutine; the other does nothing.
struct SleepState {
  std::coroutine_handle<> handle;
  std::atomic<bool> finished{false};
  bool completed = false;
  std::unique_ptr<ClockTimer> timer;
  CancellationToken token;
  quint64 cancelId = 0;
};

struct SleepAwaiter {
  Clock& clock;
  Milliseconds duration;
  CancellationToken token;
  std::shared_ptr<SleepState> state = std::make_shared<SleepState>();

  bool await_ready() const noexcept { return false; }

  void await_suspend(std::coroutine_handle<> handle) {
    state->handle = handle;
    state->token = token;
    std::weak_ptr<SleepState> weak = state;
    state->timer = clock.schedule(duration, [weak] {
      if (auto s = weak.lock(); s && !s->finished.exchange(true)) {
        s->completed = true;
        s->handle.resume();
      }
    });
    QObject* context = threadContext();
    state->cancelId = token.onCancel([weak, context] {
      postTo(context, [weak] {
        if (auto s = weak.lock(); s && !s->finished.exchange(true)) s->handle.resume();
      });
    });
  }

  bool await_resume() {
    state->token.removeCallback(state->cancelId);
    state->timer.reset();
    return state->completed;
  }
};

}  // namespace

QCoro::Task<bool> Clock::sleep(Milliseconds duration, CancellationToken token) {
  if (token.isCancelled()) co_return false;
  // A named awaiter: GCC 12 may destroy a temporary one twice.
  SleepAwaiter awaiter{*this, duration, token};
  co_return co_await awaiter;
}

Clock& Clock::shared() {
  if (Clock* clock = g_override.load()) return *clock;
  static SystemClock systemClock;
  return systemClock;
}

void Clock::overrideShared(Clock* clock) { g_override.store(clock); }

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

Milliseconds SystemClock::monotonic() const {
  static QElapsedTimer started = [] {
    QElapsedTimer timer;
    timer.start();
    return timer;
  }();
  return Milliseconds(started.elapsed());
}

std::unique_ptr<ClockTimer> SystemClock::schedule(Milliseconds delay, std::function<void()> callback,
                                                  std::optional<Milliseconds> repeatEvery) {
  auto* timer = new QTimer(threadContext());
  timer->setTimerType(Qt::PreciseTimer);
  timer->setSingleShot(true);
  timer->setInterval(std::max<qint64>(0, delay.count()));
  QObject::connect(timer, &QTimer::timeout, timer, [timer, callback, repeatEvery] {
    if (repeatEvery && timer->isSingleShot()) {
      timer->setSingleShot(false);
      timer->start(static_cast<int>(std::max<qint64>(1, repeatEvery->count())));
    }
    callback();
  });
  timer->start();
  return std::make_unique<QtTimerHandle>(timer);
}

struct VirtualClock::Entry {
  quint64 id = 0;
  Milliseconds due{0};
  std::optional<Milliseconds> repeat;
  std::function<void()> callback;
  bool alive = true;
};

class VirtualClock::Handle final : public ClockTimer {
 public:
  explicit Handle(std::weak_ptr<Entry> entry) : m_entry(std::move(entry)) {}
  ~Handle() override {
    if (auto entry = m_entry.lock()) entry->alive = false;
  }

 private:
  std::weak_ptr<Entry> m_entry;
};

namespace {
// Other threads read a virtual clock's time (a strand stamps its work with
// now()) while the test's thread moves it.
std::mutex& virtualTimeLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

VirtualClock::VirtualClock(QDateTime start) : m_start(std::move(start)) {}
VirtualClock::~VirtualClock() {
  // A strand's schedule still under way ends before the entries go.
  const std::lock_guard lock(virtualTimeLock());
  m_entries.clear();
}

QDateTime VirtualClock::now() const {
  const std::lock_guard lock(virtualTimeLock());
  return m_start.addMSecs(m_elapsed.count());
}
Milliseconds VirtualClock::monotonic() const {
  const std::lock_guard lock(virtualTimeLock());
  return m_elapsed;
}

std::unique_ptr<ClockTimer> VirtualClock::schedule(Milliseconds delay, std::function<void()> callback,
                                                   std::optional<Milliseconds> repeatEvery) {
  // Strands schedule too (the audio engines' sweep), while the test's thread
  // moves the clock through the same entries.
  const std::lock_guard lock(virtualTimeLock());
  auto entry = std::make_shared<Entry>();
  entry->id = m_nextId++;
  entry->due = m_elapsed + std::max(delay, Milliseconds(0));
  if (repeatEvery) entry->repeat = std::max(*repeatEvery, Milliseconds(1));
  entry->callback = std::move(callback);
  m_entries.push_back(entry);
  return std::make_unique<Handle>(entry);
}

std::shared_ptr<VirtualClock::Entry> VirtualClock::nextDue(Milliseconds limit) {
  const std::lock_guard lock(virtualTimeLock());
  std::erase_if(m_entries, [](const auto& entry) { return !entry->alive; });
  std::shared_ptr<Entry> best;
  for (const auto& entry : m_entries) {
    if (entry->due > limit) continue;
    if (!best || entry->due < best->due || (entry->due == best->due && entry->id < best->id)) best = entry;
  }
  return best;
}

void VirtualClock::advance(Milliseconds by) {
  const Milliseconds target = m_elapsed + std::max(by, Milliseconds(0));
  QCoreApplication::processEvents();
  while (auto entry = nextDue(target)) {
    {
      const std::lock_guard lock(virtualTimeLock());
      m_elapsed = std::max(m_elapsed, entry->due);
    }
    if (entry->repeat)
      entry->due += *entry->repeat;
    else
      entry->alive = false;
    auto callback = entry->callback;  // the callback may drop its own handle
    callback();
    QCoreApplication::processEvents();
  }
  {
    const std::lock_guard lock(virtualTimeLock());
    m_elapsed = target;
  }
  QCoreApplication::processEvents();
}

void VirtualClock::setNow(const QDateTime& now) {
  const std::lock_guard lock(virtualTimeLock());
  m_start = now.addMSecs(-m_elapsed.count());
}

int VirtualClock::pendingTimerCount() const {
  const std::lock_guard lock(virtualTimeLock());
  return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [](const auto& e) { return e->alive; }));
}

bool VirtualClock::hasTimerDueIn(Milliseconds delay) const {
  return std::any_of(m_entries.begin(), m_entries.end(),
                     [due = m_elapsed + delay](const auto& e) { return e->alive && e->due == due; });
}

}  // namespace brevio
