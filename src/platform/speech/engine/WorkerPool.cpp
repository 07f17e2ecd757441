#include "platform/speech/engine/WorkerPool.h"

#include "platform/speech/engine/FreeCores.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/engine/MemoryReadRate.h"
#include "platform/speech/engine/ShortTimeSlices.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace brevio::engine {

namespace {

using Clock = std::chrono::steady_clock;

// Long enough to catch the next of a token's small jobs, short enough that
// idle workers leave a busy machine alone. The first rounds only pause; the
// rest yield the core to whatever else is ready to run, often one of this
// pool's own busy threads on a loaded machine.
constexpr auto kSpinTime = std::chrono::microseconds(100);
constexpr int kPauseRounds = 200;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Waits until done() or the deadline; says whether done() held.
template <typename Done>
bool spinUntil(Clock::time_point deadline, const Done& done) {
  for (int round = 0; round < kPauseRounds; ++round) {
    if (done()) return true;
    relax();
  }
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// What this thread's SpreadJobs asks of the jobs it posts; 0 while none lives.
thread_local int spreadThreads = 0;
// The most threads this thread's JobThreadLimit leaves the jobs it posts; 0 while none lives.
thread_local int limitedThreads = 0;

}  // namespace

SpreadJobs::SpreadJobs(int threads) : m_threads(std::exchange(spreadThreads, std::max(1, threads))) {}

SpreadJobs::~SpreadJobs() { spreadThreads = m_threads; }

JobThreadLimit::JobThreadLimit(int threads) : m_threads(std::exchange(limitedThreads, std::max(1, threads))) {}

JobThreadLimit::~JobThreadLimit() { limitedThreads = m_threads; }

int limitedJobThreads() { return limitedThreads; }

// A machine short of memory or of threads may refuse some: the pool then
// works with those it got (the caller's own thread at least) rather than
// ending the program from a half-built pool whose threads still wait.
WorkerPool::WorkerPool(int threads) {
  // Every worker starts counted in, or it would park before the count is set.
  m_active.store(std::max(1, threads));
  for (int i = 1; i < std::max(1, threads); ++i) {
    try {
      m_workers.emplace_back([this, i] { work(i); });
    } catch (const std::system_error&) {
      break;
    }
  }
  m_active.store(this->threads());
}

// Workers the new count takes in again are woken from where they were
// parked; under the lock, so that none checks the count and then parks
// after the wake-up. The count is set in the one order with the parked
// count's reading and each worker's parking: one parking meanwhile sees the
// new count, or is seen.
void WorkerPool::setActiveThreads(int active) {
  active = std::clamp(active, 1, threads());
  const int before = m_active.exchange(active);
  if (active <= before || m_parked.load() == 0) return;
  const std::lock_guard lock(m_mutex);
  m_unparked.notify_all();
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping.store(true);
  }
  m_wake.notify_all();
  m_unparked.notify_all();
  for (std::thread& worker : m_workers) worker.join();
}

void WorkerPool::drain(Job& job) {
  const long count = job.count.load(std::memory_order_relaxed);
  for (;;) {
    const long begin = job.next.fetch_add(job.grain, std::memory_order_relaxed);
    if (begin >= count) return;
    (*job.body)(begin, std::min(count, begin + job.grain));
  }
}

bool WorkerPool::helpWithOpenJob() {
  for (Slot& slot : m_slots) {
    Job* job = slot.job.load(std::memory_order_acquire);
    if (!job || job->next.load(std::memory_order_relaxed) >= job->count.load(std::memory_order_relaxed) ||
        job->helpers.load(std::memory_order_relaxed) >= job->maxHelpers.load(std::memory_order_relaxed))
      continue;
    // Counted in first, then the job looked at again: its caller clears the
    // slot before it waits for the count, so one of the two sees the other.
    slot.holders.fetch_add(1);
    job = slot.job.load();
    const bool admitted = job && job->helpers.fetch_add(1) < job->maxHelpers.load(std::memory_order_relaxed);
    if (admitted) drain(*job);
    if (job) job->helpers.fetch_sub(1, std::memory_order_relaxed);
    const bool last = slot.holders.fetch_sub(1) == 1;
    if (last && m_releaseWaiters.load() > 0) {
      const std::lock_guard lock(m_mutex);
      m_released.notify_all();
    }
    if (admitted) return true;
  }
  return false;
}

void WorkerPool::awaitPost(unsigned seen) {
  const auto posted = [&] { return m_posted.load(std::memory_order_acquire) != seen || m_stopping.load(); };
  if (spinUntil(Clock::now() + kSpinTime, posted)) return;
  std::unique_lock lock(m_mutex);
  m_sleeping.fetch_add(1);
  m_wake.wait(lock, posted);
  m_sleeping.fetch_sub(1);
}

// A worker the active count leaves out is not among the sleepers a job
// wakes: woken for every job of a decoded token, only to find its helpers
// counted, it would take the kernel's time and a core's turn from the
// threads that work. It comes back when the count takes it in again, or
// for a job that wants more threads than are active (SpreadJobs).
void WorkerPool::awaitActive(int index, unsigned seenWide) {
  const auto wanted = [&] {
    return index < activeThreads() || m_stopping.load() || m_widePosted.load(std::memory_order_acquire) != seenWide;
  };
  std::unique_lock lock(m_mutex);
  m_parked.fetch_add(1);
  m_unparked.wait(lock, wanted);
  m_parked.fetch_sub(1);
}

// Worker `index` (from 1; the caller of a job is the 0th thread) waits for
// the next job only while the pool's active threads count it, spinning a
// moment and then sleeping; the rest are parked, and leave their cores to
// the machine's other work.
void WorkerPool::work(int index) {
  runInShortTimeSlices();
  while (!m_stopping.load()) {
    const unsigned seen = m_posted.load(std::memory_order_acquire);
    const unsigned seenWide = m_widePosted.load(std::memory_order_acquire);
    // Work begets work: a token's next job follows within microseconds.
    while (helpWithOpenJob()) {
    }
    if (index < activeThreads())
      awaitPost(seen);
    else
      awaitActive(index, seenWide);
  }
}

// Each wake-up is a call into the kernel the caller makes before it starts
// on its own slices: one for all when the job wants them all.
void WorkerPool::wakeSleepers(int wanted) {
  // Counted before the parked are looked at: one parking meanwhile sees
  // the count, or is seen.
  if (wanted >= activeThreads()) {
    m_widePosted.fetch_add(1);
    if (m_parked.load() > 0) {
      const std::lock_guard lock(m_mutex);
      m_unparked.notify_all();
    }
  }
  if (m_sleeping.load() == 0) return;
  const std::lock_guard lock(m_mutex);
  const int sleeping = m_sleeping.load();
  if (wanted >= sleeping) {
    m_wake.notify_all();
    return;
  }
  for (int i = 0; i < wanted; ++i) m_wake.notify_one();
}

// The job's last holders are on their final slices, which end within
// microseconds of the caller's, far sooner than a sleeping thread is woken.
// The count is read in the one order with the slot's clearing and with each
// worker's counting in and second look (helpWithOpenJob): read any weaker,
// the caller could miss a worker's count while that worker still saw the job.
void WorkerPool::awaitRelease(Slot& slot) {
  const auto released = [&] { return slot.holders.load() == 0; };
  if (spinUntil(Clock::now() + kSpinTime, released)) return;
  std::unique_lock lock(m_mutex);
  m_releaseWaiters.fetch_add(1);
  m_released.wait(lock, released);
  m_releaseWaiters.fetch_sub(1);
}

void WorkerPool::run(long count, long grain, const Body& body, int threads) {
  if (count <= 0) return;
  // The caller works on its job too, and holds it as a worker would.
  runInShortTimeSlices();
  grain = std::max(1L, grain);
  const long slices = (count + grain - 1) / grain;
  const int spread = spreadThreads;
  threads = spread > 0 ? spread : std::min(threads, activeThreads());
  if (limitedThreads > 0) threads = std::min(threads, limitedThreads);
  const int maxHelpers = static_cast<int>(std::min<long>({static_cast<long>(m_workers.size()), slices - 1, threads - 1L}));
  Slot* slot = nullptr;
  for (Slot& candidate : m_slots) {
    bool taken = false;
    if (maxHelpers > 0 && !candidate.taken.load(std::memory_order_relaxed) &&
        candidate.taken.compare_exchange_strong(taken, true)) {
      slot = &candidate;
      break;
    }
  }
  if (!slot) {
    body(0, count);
    return;
  }
  Job& job = slot->work;
  job.body = &body;
  job.grain = grain;
  job.count.store(count, std::memory_order_relaxed);
  job.maxHelpers.store(maxHelpers, std::memory_order_relaxed);
  job.next.store(0, std::memory_order_relaxed);
  job.helpers.store(0, std::memory_order_relaxed);
  slot->job.store(&job);
  m_posted.fetch_add(1);
  wakeSleepers(maxHelpers);
  if (spread > 0)
    while (job.next.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
  drain(job);
  // Every slice is claimed: no worker joins any more, and those still on
  // their slices are waited for.
  slot->job.store(nullptr);
  awaitRelease(*slot);
  slot->taken.store(false, std::memory_order_release);
}

namespace {

std::mutex poolMutex;

std::shared_ptr<WorkerPool>& currentPool() {
  // As many threads as the processors the kernel lets this process run on.
  static std::shared_ptr<WorkerPool> pool = std::make_shared<WorkerPool>(inferenceThreadCount(0));
  return pool;
}

std::atomic<bool> fitsToMachine{true};
// When the machine was last looked at, in steady-clock ticks.
std::atomic<Clock::rep> lastFit{std::numeric_limits<Clock::rep>::min()};
constexpr auto kFitInterval = std::chrono::milliseconds(250);

// The pool's active threads fitted to the machine's load, when the last
// look is old; one caller looks while the others go on as they were.
void fitToMachine(WorkerPool& pool) {
  if (!fitsToMachine.load(std::memory_order_relaxed)) return;
  const Clock::rep now = Clock::now().time_since_epoch().count();
  Clock::rep last = lastFit.load(std::memory_order_relaxed);
  if (last != std::numeric_limits<Clock::rep>::min() && now - last < Clock::duration(kFitInterval).count()) return;
  if (!lastFit.compare_exchange_strong(last, now, std::memory_order_relaxed)) return;
  const MachineLoad load = machineLoadNow();
  pool.setActiveThreads(threadsThatFit(pool.threads(), load));
}

std::shared_ptr<WorkerPool> sharedPool() {
  std::shared_ptr<WorkerPool> pool;
  {
    std::lock_guard lock(poolMutex);
    pool = currentPool();
  }
  fitToMachine(*pool);
  return pool;
}

}  // namespace

int workerThreads() {
  std::lock_guard lock(poolMutex);
  return currentPool()->threads();
}

int tilePlanThreads() {
  static const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 64);
  return threads;
}

int passThreads() { return sharedPool()->activeThreads(); }

void fitWorkerThreadsToMachine(bool fit) {
  fitsToMachine.store(fit, std::memory_order_relaxed);
  lastFit.store(std::numeric_limits<Clock::rep>::min(), std::memory_order_relaxed);
  std::lock_guard lock(poolMutex);
  WorkerPool& pool = *currentPool();
  pool.setActiveThreads(pool.threads());
}

void setWorkerThreads(int threads) {
  threads = std::max(1, threads);
  std::shared_ptr<WorkerPool> old;
  {
    std::lock_guard lock(poolMutex);
    if (currentPool()->threads() == threads) return;
    old = std::exchange(currentPool(), std::make_shared<WorkerPool>(threads));
  }
  // The new pool looks at the machine at its first job.
  lastFit.store(std::numeric_limits<Clock::rep>::min(), std::memory_order_relaxed);
  // Jobs still running on the old pool keep it alive until they end.
}

void parallelFor(long count, long grain, const WorkerPool::Body& body) {
  const std::shared_ptr<WorkerPool> pool = sharedPool();
  const long slice = std::max(std::max(1L, grain), (count + pool->activeThreads() - 1) / pool->activeThreads());
  pool->run(count, slice, body);
}

void parallelSlices(long count, long slice, const WorkerPool::Body& body) { sharedPool()->run(count, slice, body); }

void parallelSlicesOn(int threads, long count, long slice, const WorkerPool::Body& body) {
  sharedPool()->run(count, slice, body, threads);
}

void parallelMemoryBoundSlices(long count, long slice, const WorkerPool::Body& body) {
  sharedPool()->run(count, slice, body, memoryBoundThreads());
}

}  // namespace brevio::engine
