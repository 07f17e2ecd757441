#include "platform/speech/whisper/WorkerPool.h"

#include <algorithm>
#include <memory>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace brevio::whisper {

namespace {

// About 50 µs: long enough to catch the next of a token's small jobs, short
// enough that idle workers leave a busy machine alone.
constexpr int kSpinRounds = 4000;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

struct WorkerPool::Job {
  const Body* body = nullptr;
  long count = 0;
  long grain = 1;
  std::atomic<long> next{0};
  // Workers holding this job: taken under the pool's mutex, let go without
  // it. The last to let go touches nothing of the job after its decrement.
  std::atomic<int> helpers{0};
};

WorkerPool::WorkerPool(int threads) {
  for (int i = 1; i < std::max(1, threads); ++i) m_workers.emplace_back([this] { work(); });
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
    if (job->next.load(std::memory_order_relaxed) < job->count) return job;
  return nullptr;
}

void WorkerPool::work() {
  for (;;) {
    for (int round = 0; round < kSpinRounds && m_openJobs.load(std::memory_order_acquire) == 0; ++round) relax();
    Job* job = nullptr;
    {
      std::unique_lock lock(m_mutex);
      while (!m_stopping && !(job = openJob())) {
        ++m_sleeping;
        m_wake.wait(lock);
        --m_sleeping;
      }
      if (!job) return;
      job->helpers.fetch_add(1);
    }
    drain(*job);
    if (job->helpers.fetch_sub(1) == 1 && m_releaseWaiters.load() > 0) {
      std::lock_guard lock(m_mutex);
      m_released.notify_all();
    }
  }
}

void WorkerPool::run(long count, long grain, const Body& body) {
  if (count <= 0) return;
  grain = std::max(1L, grain);
  if (m_workers.empty() || count <= grain) {
    body(0, count);
    return;
  }
  Job job;
  job.body = &body;
  job.count = count;
  job.grain = grain;
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(&job);
    m_openJobs.fetch_add(1, std::memory_order_release);
    if (m_sleeping > 0) m_wake.notify_all();
  }
  drain(job);
  // Every slice is claimed; no worker takes the job up any more, and those
  // still on their slices are waited for, spinning first: a token's small
  // jobs end within microseconds of each other, far sooner than a sleeping
  // thread is woken.
  {
    std::lock_guard lock(m_mutex);
    m_jobs.erase(std::find(m_jobs.begin(), m_jobs.end(), &job));
    m_openJobs.fetch_sub(1, std::memory_order_release);
  }
  for (int round = 0; round < kSpinRounds && job.helpers.load() > 0; ++round) relax();
  if (job.helpers.load() == 0) return;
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

}  // namespace brevio::whisper
