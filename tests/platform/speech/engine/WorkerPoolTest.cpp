// The engine's worker pool: every slice of a job runs once, on no more
// threads than asked, while jobs nest and several callers post at once.
#include "platform/speech/engine/WorkerPool.h"

#include <QByteArray>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace brevio::engine {
namespace {

struct Cut {
  long count;
  long grain;
  int threads;
};

class WorkerPoolCuts : public ::testing::TestWithParam<Cut> {};

TEST_P(WorkerPoolCuts, EverySliceRunsOnceOnAtMostTheThreadsAsked) {
  const Cut cut = GetParam();
  WorkerPool pool(6);
  std::vector<std::atomic<int>> runs(static_cast<size_t>(cut.count));
  std::mutex mutex;
  std::set<std::thread::id> threads;
  pool.run(
      cut.count, cut.grain,
      [&](long begin, long end) {
        for (long i = begin; i < end; ++i) runs[static_cast<size_t>(i)].fetch_add(1);
        const std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      },
      cut.threads);
  for (long i = 0; i < cut.count; ++i) EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 1) << i;
  EXPECT_LE(static_cast<int>(threads.size()), std::min(cut.threads, pool.threads()));
}

INSTANTIATE_TEST_SUITE_P(Jobs, WorkerPoolCuts,
                         ::testing::Values(Cut{1, 1, 99}, Cut{7, 3, 99}, Cut{1000, 1, 99}, Cut{1000, 64, 2},
                                           Cut{1000, 10, 1}, Cut{5, 100, 99}));

// A pool sized down to the cores that are free runs each job on no more of
// its threads than are active, and every slice still once.
TEST(WorkerPool, JobsTakeNoMoreThreadsThanAreActive) {
  WorkerPool pool(6);
  for (const auto& [active, expected] :
       {std::pair{2, 2}, std::pair{1, 1}, std::pair{0, 1}, std::pair{4, 4}, std::pair{99, 6}}) {
    pool.setActiveThreads(active);
    EXPECT_EQ(pool.activeThreads(), expected) << active;
    for (int job = 0; job < 200; ++job) {
      std::vector<std::atomic<int>> runs(64);
      std::mutex mutex;
      std::set<std::thread::id> threads;
      pool.run(64, 1, [&](long begin, long end) {
        for (long i = begin; i < end; ++i) runs[static_cast<size_t>(i)].fetch_add(1);
        const std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      });
      for (const std::atomic<int>& count : runs) ASSERT_EQ(count.load(), 1);
      ASSERT_LE(static_cast<int>(threads.size()), expected) << active << " active";
    }
  }
}

// A job of as many slices as the pool has threads, each slice held until
// every thread holds one, ends only if every thread takes part: one left
// parked or asleep would keep it waiting for ever (and CTest's timeout then
// fails the case).
void runOnEveryThreadAtOnce(WorkerPool& pool, int threads) {
  std::atomic<int> arrived{0};
  std::atomic<int> runs{0};
  pool.run(threads, 1, [&](long begin, long end) {
    runs.fetch_add(static_cast<int>(end - begin));
    arrived.fetch_add(1);
    while (arrived.load() < threads) std::this_thread::yield();
  });
  EXPECT_EQ(runs.load(), threads);
}

// Workers the active count left out come back when it grows again, each
// pool's from the start, and for a job spread over more threads than are
// active.
TEST(WorkerPool, WorkersLeftOutComeBackWhenWanted) {
  WorkerPool pool(5);
  runOnEveryThreadAtOnce(pool, 5);
  pool.setActiveThreads(1);
  for (int job = 0; job < 50; ++job) pool.run(64, 1, [](long, long) {});
  {
    const SpreadJobs spread(3);
    runOnEveryThreadAtOnce(pool, 3);
  }
  pool.setActiveThreads(2);
  runOnEveryThreadAtOnce(pool, 2);
  pool.setActiveThreads(5);
  runOnEveryThreadAtOnce(pool, 5);
}

// Jobs posted under a limit take no more threads than it leaves them, the
// poster's included, and every slice still once; the limit ends with its
// scope, an inner one giving way to the outer again.
TEST(WorkerPool, JobsUnderALimitTakeNoMoreThreadsThanItLeaves) {
  WorkerPool pool(6);
  // The most threads any one of the jobs ran on.
  const auto threadsOfJobs = [&] {
    int most = 0;
    for (int job = 0; job < 200; ++job) {
      std::vector<std::atomic<int>> runs(64);
      std::mutex mutex;
      std::set<std::thread::id> threads;
      pool.run(64, 1, [&](long begin, long end) {
        for (long i = begin; i < end; ++i) runs[static_cast<size_t>(i)].fetch_add(1);
        // Long enough a slice that the workers come for the rest.
        std::atomic<long> spin{0};
        while (spin.fetch_add(1, std::memory_order_relaxed) < 20000) {
        }
        const std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      });
      for (const std::atomic<int>& count : runs) EXPECT_EQ(count.load(), 1);
      most = std::max(most, static_cast<int>(threads.size()));
    }
    return most;
  };
  {
    const JobThreadLimit two(2);
    EXPECT_LE(threadsOfJobs(), 2);
    {
      const JobThreadLimit one(1);
      EXPECT_EQ(threadsOfJobs(), 1);
    }
    EXPECT_LE(threadsOfJobs(), 2);
  }
  EXPECT_GT(threadsOfJobs(), 1);
}

// A machine that will not give the pool all its threads (here an address
// space with room for about one more thread's stack) gets a pool of the
// threads there were, which still runs every slice.
TEST(WorkerPool, ThreadsTheMachineRefusesLeaveAWorkingSmallerPool) {
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &original), 0);
  QFile status(QStringLiteral("/proc/self/status"));
  ASSERT_TRUE(status.open(QIODevice::ReadOnly));
  long long mapped = 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmSize:")) mapped = line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
  ASSERT_GT(mapped, 0);
  rlimit capped = original;
  capped.rlim_cur = static_cast<rlim_t>(mapped + (12LL << 20));
  ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
  std::unique_ptr<WorkerPool> pool;
  try {
    pool = std::make_unique<WorkerPool>(64);
  } catch (...) {
  }
  ASSERT_EQ(setrlimit(RLIMIT_AS, &original), 0);
  ASSERT_TRUE(pool);
  EXPECT_LT(pool->threads(), 64);
  std::vector<std::atomic<int>> runs(100);
  pool->run(100, 1, [&](long begin, long end) {
    for (long i = begin; i < end; ++i) runs[static_cast<size_t>(i)].fetch_add(1);
  });
  for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << i;
}

// Many tiny jobs from several callers at once, each also nesting one: the
// pattern of a decoded token's products, where a worker still looking at a
// finished job would read its caller's stack.
TEST(WorkerPool, TinyJobsFromSeveralCallersAndNestedOnesAllFinish) {
  WorkerPool pool(4);
  constexpr int kCallers = 3;
  constexpr int kJobs = 2000;
  std::vector<long> sums(kCallers, 0);
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&pool, &sums, c] {
      for (int job = 0; job < kJobs; ++job) {
        std::atomic<long> sum{0};
        pool.run(8, 1, [&](long begin, long end) {
          for (long i = begin; i < end; ++i) {
            std::atomic<long> inner{0};
            pool.run(2, 1, [&](long b, long e) { inner.fetch_add(e - b); });
            sum.fetch_add(i + inner.load());
          }
        });
        sums[static_cast<size_t>(c)] += sum.load();
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  // Each job adds 0+1+...+7 and 2 for each of its 8 items.
  for (const long sum : sums) EXPECT_EQ(sum, static_cast<long>(kJobs) * (28 + 16));
}

}  // namespace
}  // namespace brevio::engine
