#include "platform/speech/whisper/WorkerPool.h"

#include "platform/speech/whisper/MemoryReadRate.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace brevio::whisper {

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

// The pool's lock, taken by trying while spinning before waiting for it:
// when a job is posted a dozen spinning workers reach for the lock at once,
// each holds it for a few instructions, and a wait for it put them to sleep
// in the kernel one after another (a token's job of fifteen 2 µs slices
// took 18 µs to run).
constexpr int kLockTries = 2000;

std::unique_lock<std::mutex> lockSpinning(std::mutex& mutex) {
  std::unique_lock lock(mutex, std::defer_lock);
  for (int round = 0; round < kLockTries; ++round) {
    if (lock.try_lock()) return lock;
    relax();
  }
  lock.lock();
  return lock;
}

// Counts a worker as spinning, free to join a job without being woken.
struct SpinningWorker {
  std::atomic<int>& count;
  explicit SpinningWorker(std::atomic<int>& spinning) : count(spinning) { count.fetch_add(1); }
  ~SpinningWorker() { count.fetch_sub(1); }
  SpinningWorker(const SpinningWorker&) = delete;
  SpinningWorker& operator=(const SpinningWorker&) = delete;
};

}  // namespace

struct WorkerPool::Job {
  const Body* body = nullptr;
  long count = 0;
  long grain = 1;
  int maxHelpers = 0;  // besides the caller
  std::atomic<long> next{0};
  // Workers holding this job: taken under the pool's mutex, let go without
  // it. The last to let go touches nothing of the job after its decrement.
  std::atomic<int> helpers{0};
};

WorkerPool::WorkerPool(int threads) {
  for (int i = 1; i < std::max(1, threads); ++i) m_workers.emplace_back([this, i] { work(i); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  for (std::thread& worker : m_workers) worker.join();
}

void WorkerPool::drain(Job& job) {
  for (;;) {
    const long begin = job.next.fetch_add(job.grain, std::memory_order_relaxed);
    if (begin >= job.count) return;
    (*job.body)(begin, std::min(job.count, begin + job.grain));
  }
}

WorkerPool::Job* WorkerPool::openJob() {
  for (Job* job : m_jobs)
    if (job->next.load(std::memory_order_relaxed) < job->count && job->helpers.load() < job->maxHelpers) return job;
  return nullptr;
}

void WorkerPool::updateWidestJob() {
  int widest = 0;
  for (const Job* job : m_jobs) widest = std::max(widest, job->maxHelpers);
  m_widestJob.store(widest, std::memory_order_relaxed);
}

WorkerPool::Job* WorkerPool::awaitJob(int index) {
  unsigned seen = m_posted.load(std::memory_order_acquire);
  Clock::time_point deadline = Clock::now() + kSpinTime;
  const SpinningWorker spinning(m_spinning);
  for (;;) {
    // Workers past what the open jobs admit leave the pool's lock to those
    // that can join.
    const bool posted = spinUntil(deadline, [&] {
      return m_posted.load(std::memory_order_acquire) != seen && m_widestJob.load(std::memory_order_relaxed) >= index;
    });
    std::unique_lock lock = lockSpinning(m_mutex);
    if (m_stopping) return nullptr;
    seen = m_posted.load(std::memory_order_relaxed);
    if (Job* job = openJob()) {
      job->helpers.fetch_add(1);
      return job;
    }
    // What was posted is taken already: the rest of the spin is for the
    // next job, which in a decoded token follows within microseconds.
    if (posted) continue;
    ++m_sleeping;
    m_spinning.fetch_sub(1);
    m_wake.wait(lock, [&] { return m_stopping || m_posted.load(std::memory_order_relaxed) != seen; });
    m_spinning.fetch_add(1);
    --m_sleeping;
    deadline = Clock::now() + kSpinTime;
  }
}

void WorkerPool::work(int index) {
  while (Job* job = awaitJob(index)) {
    drain(*job);
    if (job->helpers.fetch_sub(1) == 1 && m_releaseWaiters.load() > 0) {
      const std::unique_lock lock = lockSpinning(m_mutex);
      m_released.notify_all();
    }
  }
}

void WorkerPool::run(long count, long grain, const Body& body, int threads) {
  if (count <= 0) return;
  grain = std::max(1L, grain);
  const long slices = (count + grain - 1) / grain;
  const int maxHelpers = static_cast<int>(std::min<long>({static_cast<long>(m_workers.size()), slices - 1, threads - 1L}));
  if (maxHelpers <= 0) {
    body(0, count);
    return;
  }
  Job job;
  job.body = &body;
  job.count = count;
  job.grain = grain;
  job.maxHelpers = maxHelpers;
  {
    const std::unique_lock lock = lockSpinning(m_mutex);
    m_jobs.push_back(&job);
    updateWidestJob();
    m_posted.fetch_add(1, std::memory_order_release);
    // As many sleepers as the job has slices for besides the caller's own:
    // a token's small products need few, and each wake-up costs the caller.
    const int wanted = std::min(m_sleeping, maxHelpers - m_spinning.load());
    for (int i = 0; i < wanted; ++i) m_wake.notify_one();
  }
  drain(job);
  // Every slice is claimed; no worker takes the job up any more, and those
  // still on their slices are waited for, spinning first: a token's small
  // jobs end within microseconds of each other, far sooner than a sleeping
  // thread is woken.
  {
    const std::unique_lock lock = lockSpinning(m_mutex);
    m_jobs.erase(std::find(m_jobs.begin(), m_jobs.end(), &job));
    updateWidestJob();
  }
  if (spinUntil(Clock::now() + kSpinTime, [&] { return job.helpers.load() == 0; })) return;
  std::unique_lock lock(m_mutex);
  m_releaseWaiters.fetch_add(1);
  m_released.wait(lock, [&] { return job.helpers.load() == 0; });
  m_releaseWaiters.fetch_sub(1);
}

namespace {

std::mutex poolMutex;

std::shared_ptr<WorkerPool>& currentPool() {
  static std::shared_ptr<WorkerPool> pool =
      std::make_shared<WorkerPool>(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  return pool;
}

std::shared_ptr<WorkerPool> sharedPool() {
  std::lock_guard lock(poolMutex);
  return currentPool();
}

}  // namespace

int workerThreads() { return sharedPool()->threads(); }

void setWorkerThreads(int threads) {
  threads = std::max(1, threads);
  std::shared_ptr<WorkerPool> old;
  {
    std::lock_guard lock(poolMutex);
    if (currentPool()->threads() == threads) return;
    old = std::exchange(currentPool(), std::make_shared<WorkerPool>(threads));
  }
  // Jobs still running on the old pool keep it alive until they end.
}

void parallelFor(long count, long grain, const WorkerPool::Body& body) {
  const std::shared_ptr<WorkerPool> pool = sharedPool();
  const long slice = std::max(std::max(1L, grain), (count + pool->threads() - 1) / pool->threads());
  pool->run(count, slice, body);
}

void parallelSlices(long count, long slice, const WorkerPool::Body& body) { sharedPool()->run(count, slice, body); }

void parallelSlicesOn(int threads, long count, long slice, const WorkerPool::Body& body) {
  sharedPool()->run(count, slice, body, threads);
}

void parallelMemoryBoundSlices(long count, long slice, const WorkerPool::Body& body) {
  sharedPool()->run(count, slice, body, memoryBoundThreads());
}

}  // namespace brevio::whisper
