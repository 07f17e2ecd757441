#include "platform/core/ParallelWork.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace brevio {

void forEachInParallel(qsizetype count, const std::function<void(qsizetype)>& work,
                       const CancellationToken& cancelled, qsizetype perThread) {
  if (count <= 0) return;
  std::atomic<qsizetype> next{0};
  const auto drain = [&] {
    while (true) {
      const qsizetype index = next.fetch_add(1, std::memory_order_relaxed);
      if (index >= count) return;
      // Checked every few files: the token takes a lock.
      if (index % 16 == 0 && cancelled.isCancelled()) {
        next.store(count);
        return;
      }
      work(index);
    }
  };
  // The processors the kernel lets this process run on, not the machine's:
  // under a CPU set more threads only wait for each other's cores.
  const qsizetype usable = std::max(1, QThread::idealThreadCount());
  const qsizetype per = std::max<qsizetype>(1, perThread);
  const qsizetype threads = std::min<qsizetype>(usable, (count + per - 1) / per);
  std::vector<std::thread> helpers;
  for (qsizetype i = 1; i < threads; ++i) helpers.emplace_back(drain);
  drain();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace brevio
