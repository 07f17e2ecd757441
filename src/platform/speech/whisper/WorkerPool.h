#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brevio::whisper {

// The one owner of the engine's cores. Workers live as long as the pool and
// take slices of whatever jobs are open; between jobs they spin briefly (a
// decoded token runs dozens of small jobs back to back) and then sleep.
// The caller of run() works on its own job too, so jobs may nest and
// several threads may run jobs at once without deadlock.
class WorkerPool {
 public:
  using Body = std::function<void(long begin, long end)>;

  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Threads that work on a job, the caller included.
  int threads() const { return static_cast<int>(m_workers.size()) + 1; }

  // Runs body over [0, count) in slices of `grain` items (the last may be
  // shorter) and returns when every slice is done.
  void run(long count, long grain, const Body& body);

 private:
  struct Job;
  void work();
  static void drain(Job& job);
  Job* openJob();

  std::vector<std::thread> m_workers;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_released;  // a job's last helper let go
  std::atomic<int> m_releaseWaiters{0};
  std::vector<Job*> m_jobs;
  std::atomic<int> m_openJobs{0};
  int m_sleeping = 0;
  bool m_stopping = false;
};

// The engine's pool has setWorkerThreads threads (default: the machine's
// cores); jobs already running finish on the pool they started on.
void setWorkerThreads(int threads);
int workerThreads();

// Runs body(begin, end) over [0, count) on the engine's pool, in about one
// slice per thread but none smaller than `grain`.
void parallelFor(long count, long grain, const WorkerPool::Body& body);
// The same in slices of exactly `slice` items, for work that is split by
// what fits a cache rather than by the number of threads.
void parallelSlices(long count, long slice, const WorkerPool::Body& body);

}  // namespace brevio::whisper
