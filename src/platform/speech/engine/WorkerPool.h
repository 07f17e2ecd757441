#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace brevio::engine {

// The one owner of the engine's cores. Workers live as long as the pool and
// take slices of whatever jobs are open; between jobs they spin briefly (a
// decoded token runs dozens of small jobs back to back, and a worker woken
// from sleep would come tens of microseconds late to each) and then sleep
// on a condition.
// The caller of run() works on its own job too, so jobs may nest and
// several threads may run jobs at once without deadlock.
// Posting, joining and leaving a job take no lock: a token's jobs last tens
// of microseconds, and a dozen workers taking a lock in turn cost several.
// The lock is only for workers going to sleep and for waking them.
// Workers, and the threads that post jobs, run in short time slices
// (ShortTimeSlices.h), so that one taken off its core mid-job comes back
// soon to the job the others wait on.
class WorkerPool {
 public:
  using Body = std::function<void(long begin, long end)>;

  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Threads that work on a job, the caller included.
  int threads() const { return static_cast<int>(m_workers.size()) + 1; }
  // Of those, the most a job takes from now on (at least 1): fewer while
  // the machine's other work holds cores. Jobs already running keep theirs.
  void setActiveThreads(int active);
  int activeThreads() const { return m_active.load(std::memory_order_relaxed); }

  // Runs body over [0, count) in slices of `grain` items (the last may be
  // shorter) on at most `threads` threads, the caller's included, and
  // returns when every slice is done. Slices are taken in order: by the
  // time one is taken, every slice before it is in hand (a later slice may
  // wait on an earlier one). A job the caller runs alone (one thread, or
  // every slot taken) is one call over [0, count).
  void run(long count, long grain, const Body& body, int threads = std::numeric_limits<int>::max());

 private:
  // A job lives in the slot it is posted in, which outlives every job, so a
  // worker may glance at whatever job is there before it counts itself in.
  // What that glance reads (how far the job got, how many helpers it has
  // and wants) is atomic: it may be another job's by then, and only
  // decides whether to count in.
  struct Job {
    const Body* body = nullptr;
    long grain = 1;
    std::atomic<long> count{0};
    std::atomic<int> maxHelpers{0};  // besides the caller
    std::atomic<long> next{0};
    std::atomic<int> helpers{0};  // workers admitted, never more than maxHelpers
  };
  // Where an open job is posted. Workers count themselves in on the slot
  // before they work on its job: its caller clears `job` and then waits for
  // the count to reach zero, so no worker works on a job after its caller
  // returned. A slot is taken until its caller has seen the count reach
  // zero, so that no later job's workers keep that caller waiting, and only
  // its taker writes the job.
  struct alignas(64) Slot {
    std::atomic<bool> taken{false};
    std::atomic<Job*> job{nullptr};  // &work while a job is open
    std::atomic<int> holders{0};
    Job work;
  };
  // Jobs open at once; a caller that finds every slot taken runs alone.
  static constexpr int kSlots = 16;

  void work(int index);
  // Drains one open job it may join; false when there was none.
  bool helpWithOpenJob();
  // Returns once a job was posted after `seen` or the pool stops, spinning
  // a while before sleeping.
  void awaitPost(unsigned seen);
  // Returns once the active threads count worker `index` in again, a job
  // that wants more than the active threads was posted after `seenWide`, or
  // the pool stops.
  void awaitActive(int index, unsigned seenWide);
  void awaitRelease(Slot& slot);
  void wakeSleepers(int wanted);
  static void drain(Job& job);

  std::vector<std::thread> m_workers;
  Slot m_slots[kSlots];
  std::atomic<unsigned> m_posted{0};  // jobs ever posted: spinning workers watch it
  std::atomic<int> m_sleeping{0};
  std::atomic<int> m_parked{0};  // workers the active count leaves out
  // Jobs ever posted that want more than the active threads (SpreadJobs):
  // parked workers come for those.
  std::atomic<unsigned> m_widePosted{0};
  std::atomic<int> m_releaseWaiters{0};
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_active{1};
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_unparked;  // the active count grew, or a job wants the parked
  std::condition_variable m_released;  // a slot's last holder let go
};

// While one lives, the jobs the thread that made it posts take `threads`
// threads (as many as they have slices for, whatever fewer the job itself
// asks, such as a thin product's memory-bound count), and each that may take
// more than one holds its caller back from its own first slice until a
// worker has taken a slice: the matrix paths' check runs its products so,
// so that a fault in how a product shares its work out shows on every run,
// not only on those where a worker happened to come in time or the memory's
// read rate measured at that moment left a thin product more than one.
class SpreadJobs {
 public:
  explicit SpreadJobs(int threads);
  ~SpreadJobs();
  SpreadJobs(const SpreadJobs&) = delete;
  SpreadJobs& operator=(const SpreadJobs&) = delete;

 private:
  int m_threads;
};

// While one lives, the jobs the thread that made it posts take at most
// `threads` threads, its own included (at least 1): a decoded token's step
// runs on the count that ran the latest steps fastest (TimedThreadChoice.h).
class JobThreadLimit {
 public:
  explicit JobThreadLimit(int threads);
  ~JobThreadLimit();
  JobThreadLimit(const JobThreadLimit&) = delete;
  JobThreadLimit& operator=(const JobThreadLimit&) = delete;

 private:
  int m_threads;
};

// The limit of the innermost JobThreadLimit living on this thread; 0 while
// none does.
int limitedJobThreads();

// The engine's pool has setWorkerThreads threads (default: the processors
// this process may run on); jobs already running finish on the pool they
// started on.
void setWorkerThreads(int threads);
int workerThreads();
// Of those, the threads the engine's jobs take now: as many as fit the cores
// the machine's other work leaves (FreeCores.h), looked at again when a job
// starts a quarter second or more after the last look, so that a pass takes
// what is free when it starts and follows the machine as it runs.
int passThreads();
// The threads work is cut for where how it is cut decides in which order a
// sum adds up: the machine's processors (at most 64), whatever the pool's
// size or the machine's load, so that such work gives the same bits on every
// thread count. The pool takes the pieces in whatever order its threads come.
int tilePlanThreads();
// Benchmarks only: while off, jobs take every thread of the pool whatever
// else the machine runs.
void fitWorkerThreadsToMachine(bool fit);

// Runs body(begin, end) over [0, count) on the engine's pool, in about one
// slice per thread but none smaller than `grain`.
void parallelFor(long count, long grain, const WorkerPool::Body& body);
// The same in slices of exactly `slice` items, for work that is split by
// what fits a cache rather than by the number of threads.
void parallelSlices(long count, long slice, const WorkerPool::Body& body);
// The same on at most `threads` threads, the caller's included.
void parallelSlicesOn(int threads, long count, long slice, const WorkerPool::Body& body);
// Slices of a decoded token's work, on at most memoryBoundThreads() threads
// (MemoryReadRate.h): its products read each weight once, and some of the
// cores already draw all the memory bandwidth there is, while every further
// thread is one more to wake and wait for, a dozen times per layer.
void parallelMemoryBoundSlices(long count, long slice, const WorkerPool::Body& body);

}  // namespace brevio::engine
