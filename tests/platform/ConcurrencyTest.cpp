#include "platform/core/AsyncStream.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/ParallelWork.h"
#include "platform/core/PostedHandover.h"
#include "platform/core/RunAside.h"
#include "platform/core/SerialExecutor.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QUnhandledException>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace brevio {
namespace {

// A process kept to a few processors (a container's CPU set, taskset)
// spreads its work over those alone, not one thread per core of the machine.
TEST(ParallelWork, SpreadsOverTheProcessorsTheProcessMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 3) GTEST_SKIP() << "needs three processors to keep the work to two of them";
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), ++kept;
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);

  std::mutex mutex;
  std::set<std::thread::id> workers;
  forEachInParallel(64, [&](qsizetype) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::lock_guard lock(mutex);
    workers.insert(std::this_thread::get_id());
  });
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(workers.size(), 2u);
}

TEST(SerialExecutor, RunsWorkOneAtATimeInPostOrderOffTheMainThread) {
  SerialExecutor executor(QStringLiteral("in.corvellan.Brevio.test"));
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> onMain{false};
  for (int i = 0; i < 50; ++i) {
    executor.post([&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      if (QThread::currentThread() == QCoreApplication::instance()->thread()) onMain = true;
      order.push_back(i);
      running.fetch_sub(1);
    });
  }
  executor.drain();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[size_t(i)], i);
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(onMain);
}

TEST(SerialExecutor, RunReturnsTheValueOnTheCallersThread) {
  SerialExecutor executor(QStringLiteral("in.corvellan.Brevio.test"));
  QThread* workThread = nullptr;
  auto task = [&]() -> QCoro::Task<std::pair<int, QThread*>> {
    const int value = co_await executor.run([&] {
      workThread = QThread::currentThread();
      return 42;
    });
    co_return std::make_pair(value, QThread::currentThread());
  };
  const auto [value, resumedOn] = QCoro::waitFor(task());
  EXPECT_EQ(value, 42);
  EXPECT_NE(workThread, QCoreApplication::instance()->thread());
  EXPECT_EQ(resumedOn, QCoreApplication::instance()->thread());
}

// What a poster writes before it posts is there when the work runs, and the
// work's own writes are there when the caller resumes: a plain value, handed
// over only by the posting itself, so that a thread checker sees the order
// the event queue keeps (and reports a race here if it cannot).
TEST(SerialExecutor, WorkSeesWhatItsPosterWroteAndTheCallerWhatTheWorkWrote) {
  SerialExecutor executor(QStringLiteral("in.corvellan.Brevio.test"));
  constexpr int kJobs = 20;
  std::vector<int> seen(kJobs, -1);
  for (int i = 0; i < kJobs; ++i) {
    auto written = std::make_shared<std::vector<int>>(64, i);
    executor.post([written, &seen, i] { seen[size_t(i)] = written->back(); });
  }
  executor.drain();
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(seen[size_t(i)], i);

  auto handedBack = [&]() -> QCoro::Task<int> {
    auto onMain = std::make_unique<std::vector<int>>(64, 7);
    co_await executor.hop();
    auto onStrand = std::make_unique<std::vector<int>>(64, onMain->back() + 1);
    onMain.reset();
    co_await onMainThread();
    const int last = onStrand->back();
    onStrand.reset();
    co_return last;
  };
  EXPECT_EQ(QCoro::waitFor(handedBack()), 8);
}

// The same for a job of Qt's thread pool, which moves the job again on the
// thread that runs it; the caller waits on a condition of its own.
TEST(HandedOverWork, APoolJobSeesWhatItsPosterWrote) {
  QThreadPool pool;
  std::mutex mutex;
  std::condition_variable ran;
  std::vector<int> seen;
  constexpr int kJobs = 20;
  for (int i = 0; i < kJobs; ++i) {
    auto written = std::make_shared<std::vector<int>>(64, i);
    pool.start(handedOver([written, &mutex, &ran, &seen] {
      const std::lock_guard lock(mutex);
      seen.push_back(written->back());
      ran.notify_one();
    }));
  }
  std::unique_lock lock(mutex);
  ASSERT_TRUE(ran.wait_for(lock, std::chrono::seconds(90), [&] { return seen.size() == size_t(kJobs); }));
  std::sort(seen.begin(), seen.end());
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(seen[size_t(i)], i);
}

// A job aside reads what its poster wrote and its awaiter what the job wrote,
// each a plain value with no lock of ours between: the order Qt's pool keeps
// only, which a thread checker sees (and reports a race here if it cannot).
TEST(RunAside, TheJobSeesWhatItsPosterWroteAndTheAwaiterWhatTheJobWrote) {
  auto handedBack = []() -> QCoro::Task<std::vector<int>> {
    std::vector<int> sums;
    for (int i = 0; i < 20; ++i) {
      auto written = std::make_shared<std::vector<int>>(64, i);
      QCoro::Task<std::unique_ptr<std::vector<int>>> job =
          runAside([written] { return std::make_unique<std::vector<int>>(64, written->back() + 1); });
      const std::unique_ptr<std::vector<int>> made = co_await job;
      sums.push_back(made->front() + made->back());
    }
    auto outside = std::make_shared<int>(0);
    QCoro::Task<void> writing = runAside([outside] { *outside = 5; });
    co_await writing;
    sums.push_back(*outside);
    co_return sums;
  };
  std::vector<int> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(2 * (i + 1));
  expected.push_back(5);
  EXPECT_EQ(QCoro::waitFor(handedBack()), expected);
}

// The work runs on a thread of Qt's pool, not the awaiter's, and what it
// throws reaches the awaiter as QtConcurrent's own jobs hand it on.
TEST(RunAside, RunsOffTheAwaitersThreadAndHandsOnWhatTheWorkThrows) {
  auto runs = []() -> QCoro::Task<QThread*> {
    QCoro::Task<QThread*> job = runAside([] { return QThread::currentThread(); });
    co_return co_await job;
  };
  EXPECT_NE(QCoro::waitFor(runs()), QThread::currentThread());

  // Caught inside the coroutines: QCoro's waitFor never returns from a task
  // that throws.
  auto throws = []() -> QCoro::Task<bool> {
    QCoro::Task<int> job = runAside([]() -> int { throw std::runtime_error("unreadable"); });
    try {
      co_await job;
    } catch (const QUnhandledException& unhandled) {
      co_return unhandled.exception() != nullptr;
    }
    co_return false;
  };
  EXPECT_TRUE(QCoro::waitFor(throws()));
  auto throwsNothingBack = []() -> QCoro::Task<bool> {
    QCoro::Task<void> job = runAside([] { throw std::runtime_error("unreadable"); });
    try {
      co_await job;
    } catch (const QUnhandledException&) {
      co_return true;
    }
    co_return false;
  };
  EXPECT_TRUE(QCoro::waitFor(throwsNothingBack()));
}

QCoro::Task<std::vector<int>> collect(AsyncStream<int> stream) {
  std::vector<int> values;
  while (auto value = co_await stream.next()) values.push_back(*value);
  co_return values;
}

TEST(AsyncStream, UnboundedDeliversEveryValueFromAnotherThreadThenEnds) {
  AsyncStream<int> stream(StreamBuffering::Unbounded);
  std::thread producer([stream]() mutable {
    for (int i = 0; i < 1000; ++i) stream.yield(i);
    stream.finish();
  });
  const std::vector<int> values = QCoro::waitFor(collect(stream));
  producer.join();
  ASSERT_EQ(values.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(values[size_t(i)], i);
}

TEST(AsyncStream, NewestOnlyKeepsJustTheLatestForASlowConsumer) {
  AsyncStream<int> stream(StreamBuffering::NewestOnly);
  for (int i = 1; i <= 5; ++i) stream.yield(i);
  stream.finish();
  stream.yield(99);  // after finish: dropped
  const std::vector<int> values = QCoro::waitFor(collect(stream));
  EXPECT_EQ(values, std::vector<int>{5});
}

TEST(NotificationCenter, DeliversOnTheMainThreadAndOnlyToMatchingNames) {
  QObject context;
  std::vector<QString> seen;
  std::atomic<bool> offMain{false};
  NotificationCenter::shared().observe(QStringLiteral("brevioBrainChanged"), &context, [&](const QVariant& payload) {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) offMain = true;
    seen.push_back(payload.toString());
  });
  NotificationCenter::shared().post(QStringLiteral("brevioBrainChanged"), QStringLiteral("direct"));
  EXPECT_EQ(seen.size(), 1u) << "a post from the main thread is delivered before post() returns";
  NotificationCenter::shared().post(QStringLiteral("teamSyncRunFinished"));
  std::thread([] { NotificationCenter::shared().post(QStringLiteral("brevioBrainChanged"), QStringLiteral("queued")); })
      .join();
  QCoreApplication::processEvents();
  EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("direct"), QStringLiteral("queued")}));
  EXPECT_FALSE(offMain);
}

TEST(NotificationCenter, ObservationEndsWithItsContext) {
  int calls = 0;
  {
    QObject context;
    NotificationCenter::shared().observe(QStringLiteral("brevioOnboardingDone"), &context,
                                         [&](const QVariant&) { ++calls; });
    NotificationCenter::shared().post(QStringLiteral("brevioOnboardingDone"));
  }
  NotificationCenter::shared().post(QStringLiteral("brevioOnboardingDone"));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace brevio
