#include "platform/speech/engine/ScratchPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace brevio::engine {
namespace {

constexpr size_t kMegabyte = size_t{1} << 20;

TEST(ScratchPool, ABufferGivenBackIsHandedOutAgainToTheRequestsItHolds) {
  ScratchPool pool;
  const ScratchPool::Keeping keeping(pool);
  const void* first = nullptr;
  {
    ScratchPool::Buffer<uint8_t> buffer = pool.take<uint8_t>(3 * kMegabyte);
    first = buffer.get();
    std::fill_n(buffer.get(), 3 * kMegabyte, uint8_t{1});
  }
  EXPECT_EQ(pool.heldBytes(), 3 * kMegabyte);
  {
    // Smaller, of another type: the same memory, as it was left.
    ScratchPool::Buffer<float> again = pool.take<float>(kMegabyte / 2);
    EXPECT_EQ(static_cast<const void*>(again.get()), first);
    ScratchPool::Buffer<uint8_t> beside = pool.take<uint8_t>(3 * kMegabyte);
    EXPECT_NE(static_cast<const void*>(beside.get()), first) << "a buffer was handed out twice";
  }
  EXPECT_EQ(pool.heldBytes(), 6 * kMegabyte);
  // Larger than any kept: new memory.
  ScratchPool::Buffer<uint8_t> larger = pool.take<uint8_t>(5 * kMegabyte);
  larger[5 * kMegabyte - 1] = 2;
  EXPECT_EQ(pool.heldBytes(), 11 * kMegabyte);
}

TEST(ScratchPool, TheSmallestKeptBufferThatHoldsARequestIsTaken) {
  ScratchPool pool;
  const ScratchPool::Keeping keeping(pool);
  const void* eight = nullptr;
  const void* four = nullptr;
  {
    ScratchPool::Buffer<uint8_t> a = pool.take<uint8_t>(8 * kMegabyte);
    ScratchPool::Buffer<uint8_t> b = pool.take<uint8_t>(4 * kMegabyte);
    eight = a.get();
    four = b.get();
  }
  ScratchPool::Buffer<uint8_t> small = pool.take<uint8_t>(3 * kMegabyte);
  EXPECT_EQ(static_cast<const void*>(small.get()), four);
  ScratchPool::Buffer<uint8_t> middle = pool.take<uint8_t>(6 * kMegabyte);
  EXPECT_EQ(static_cast<const void*>(middle.get()), eight);
  EXPECT_EQ(pool.heldBytes(), 12 * kMegabyte);
}

TEST(ScratchPool, WhatWaitsIsGivenBackWhenTheLastKeepingGoes) {
  ScratchPool pool;
  {
    ScratchPool::Buffer<uint8_t> unkept = pool.take<uint8_t>(3 * kMegabyte);
    EXPECT_EQ(pool.heldBytes(), 3 * kMegabyte);
  }
  EXPECT_EQ(pool.heldBytes(), 0u) << "a buffer was kept with nothing keeping it";
  std::optional<ScratchPool::Keeping> first(std::in_place, pool);
  std::optional<ScratchPool::Keeping> second(std::in_place, pool);
  ScratchPool::Buffer<uint8_t> held = pool.take<uint8_t>(4 * kMegabyte);
  { ScratchPool::Buffer<uint8_t> waiting = pool.take<uint8_t>(3 * kMegabyte); }
  first.reset();
  EXPECT_EQ(pool.heldBytes(), 7 * kMegabyte) << "given back while another still kept it";
  second.reset();
  EXPECT_EQ(pool.heldBytes(), 4 * kMegabyte) << "only the buffer still in use stays";
  held.reset();
  EXPECT_EQ(pool.heldBytes(), 0u);
}

TEST(ScratchPool, RequestsBelowALargePageAreNotKept) {
  ScratchPool pool;
  const ScratchPool::Keeping keeping(pool);
  { ScratchPool::Buffer<float> small = pool.take<float>(1000); small[999] = 1.0f; }
  EXPECT_EQ(pool.heldBytes(), 0u);
}

TEST(ScratchPool, ThreadsTakingAtOnceNeverShareABuffer) {
  ScratchPool pool;
  const ScratchPool::Keeping keeping(pool);
  constexpr int kThreads = 6;
  constexpr size_t kValues = 2 * kMegabyte / sizeof(uint32_t);
  std::vector<int> overwritten(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        ScratchPool::Buffer<uint32_t> buffer = pool.take<uint32_t>(kValues);
        const uint32_t mark = static_cast<uint32_t>(t * 1000 + round);
        std::fill_n(buffer.get(), kValues, mark);
        std::this_thread::yield();
        if (std::any_of(buffer.get(), buffer.get() + kValues, [mark](uint32_t v) { return v != mark; }))
          ++overwritten[static_cast<size_t>(t)];
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(overwritten[static_cast<size_t>(t)], 0) << "thread " << t;
  // At most one buffer for each thread that held one at once.
  EXPECT_LE(pool.heldBytes(), kThreads * kValues * sizeof(uint32_t));
}

}  // namespace
}  // namespace brevio::engine
