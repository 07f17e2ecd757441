#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace brevio::whisper {

// How many threads the engine's element-wise loops may use (matrix products
// follow OpenBLAS's own setting).
inline std::atomic<int>& loopThreadCount() {
  static std::atomic<int> count{static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))};
  return count;
}

// Runs body(begin, end) over [0, count) in slices of at least `grain`
// items on short-lived threads. Threads that end with their slice never
// spin, so they leave the cores to OpenBLAS between loops.
template <typename Body>
void parallelFor(long count, long grain, const Body& body) {
  const long threads = std::min<long>(loopThreadCount().load(), std::max<long>(1, count / std::max<long>(1, grain)));
  if (threads <= 1) {
    body(0L, count);
    return;
  }
  const long slice = (count + threads - 1) / threads;
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<size_t>(threads - 1));
  for (long t = 1; t < threads; ++t) {
    const long begin = t * slice;
    const long end = std::min(count, begin + slice);
    if (begin < end) helpers.emplace_back([&body, begin, end] { body(begin, end); });
  }
  body(0L, std::min(count, slice));
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace brevio::whisper
