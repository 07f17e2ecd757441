#include "platform/speech/engine/MemoryReadRate.h"

#include "platform/speech/engine/LargePages.h"
#include "platform/speech/engine/WeightMatrix.h"
#include "platform/speech/engine/WorkerPool.h"

#include <immintrin.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace brevio::engine {

namespace {

// Each slice of the read is this long: a token's products hand their
// workers pieces of about this size too.
constexpr size_t kSliceBytes = size_t{1} << 20;
constexpr size_t kMinimumBufferBytes = size_t{64} << 20;
// Some C libraries report the last-level cache of every core complex summed.
constexpr size_t kMaximumBufferBytes = size_t{256} << 20;
// Counts whose reads are this close to the fastest one's are within the
// machine's noise of it.
constexpr double kSaturated = 0.97;

struct FreeLargePages {
  size_t bytes = 0;
  void operator()(void* memory) const noexcept { freeLargePages(memory, bytes); }
};
using Buffer = std::unique_ptr<void, FreeLargePages>;

// Where the reads' sums go, so that they count as used.
std::atomic<uint64_t> readSink{0};

// Reads [begin, end) in vector loads; the sum keeps the loads from being
// optimised away.
__attribute__((target("avx2"))) uint64_t sumWithAvx2(const std::byte* begin, const std::byte* end) {
  __m256i a0 = _mm256_setzero_si256(), a1 = _mm256_setzero_si256(), a2 = _mm256_setzero_si256(),
          a3 = _mm256_setzero_si256();
  for (const std::byte* p = begin; p + 128 <= end; p += 128) {
    a0 = _mm256_add_epi64(a0, _mm256_load_si256(reinterpret_cast<const __m256i*>(p)));
    a1 = _mm256_add_epi64(a1, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + 32)));
    a2 = _mm256_add_epi64(a2, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + 64)));
    a3 = _mm256_add_epi64(a3, _mm256_load_si256(reinterpret_cast<const __m256i*>(p + 96)));
  }
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes),
                     _mm256_add_epi64(_mm256_add_epi64(a0, a1), _mm256_add_epi64(a2, a3)));
  return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

uint64_t sumPlain(const std::byte* begin, const std::byte* end) {
  uint64_t sum = 0;
  for (const std::byte* p = begin; p + sizeof(uint64_t) <= end; p += sizeof(uint64_t)) {
    uint64_t value = 0;
    std::memcpy(&value, p, sizeof value);
    sum += value;
  }
  return sum;
}

uint64_t sumOf(const std::byte* begin, const std::byte* end) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? sumWithAvx2(begin, end) : sumPlain(begin, end);
}

constexpr int kRowWidth = 1024;

// Reads [begin, end) as a decoded token's products do: dot products of
// 16-bit rows with one input row.
uint64_t sumOfRowDots(const std::byte* begin, const std::byte* end) {
  static const std::vector<float> input(kRowWidth, 0.5f);
  const auto rows = static_cast<int>(static_cast<size_t>(end - begin) / (kRowWidth * sizeof(uint16_t)));
  float total = 0;
  for (int r = 0; r < rows; ++r) {
    float sum = 0;
    halfRowDots(TensorType::F16, reinterpret_cast<const uint16_t*>(begin) + static_cast<size_t>(r) * kRowWidth, kRowWidth,
                input.data(), kRowWidth, 1, &sum);
    total += sum;
  }
  return static_cast<uint64_t>(total);
}

// `caches` times the last-level cache, within the buffer bounds, in whole
// `units`.
size_t cachesWorthOfBytes(size_t caches, size_t unit) {
  const long lastLevel = sysconf(_SC_LEVEL3_CACHE_SIZE);
  const size_t bytes = lastLevel > 0 ? caches * static_cast<size_t>(lastLevel) : 0;
  return (std::clamp(bytes, kMinimumBufferBytes, kMaximumBufferBytes) + unit - 1) / unit * unit;
}

// A buffer in large pages, every page written so that reads find it resident.
Buffer filledBuffer(size_t bytes) {
  Buffer buffer(allocateLargePages(bytes), FreeLargePages{bytes});
  auto* data = static_cast<std::byte*>(buffer.get());
  parallelFor(static_cast<long>(bytes / kSliceBytes), 1, [&](long from, long to) {
    std::memset(data + static_cast<size_t>(from) * kSliceBytes, 1, static_cast<size_t>(to - from) * kSliceBytes);
  });
  return buffer;
}

double plainReadRate(const std::byte* data, size_t bytes, int threads, int passes) {
  const long slices = static_cast<long>(bytes / kSliceBytes);
  std::atomic<uint64_t> total{0};
  double best = 0;
  for (int pass = 0; pass < passes; ++pass) {
    const auto start = std::chrono::steady_clock::now();
    parallelSlicesOn(threads, slices, 1, [&](long from, long to) {
      total.fetch_add(
          sumOf(data + static_cast<size_t>(from) * kSliceBytes, data + static_cast<size_t>(to) * kSliceBytes),
          std::memory_order_relaxed);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::max(best, static_cast<double>(slices) * kSliceBytes / seconds);
  }
  readSink.store(total.load(), std::memory_order_relaxed);
  return best;
}

// How a decoded token reads: one small product after another, each split
// evenly over the threads that run it, every thread waiting for the last.
constexpr size_t kTokenJobBytes = size_t{4} << 20;

double tokenShapedReadRate(const std::byte* data, size_t bytes, int threads) {
  const size_t rowBytes = kRowWidth * sizeof(uint16_t);
  const long rowsPerJob = static_cast<long>(kTokenJobBytes / rowBytes);
  const long rowsPerPiece = (rowsPerJob + threads - 1) / threads;
  std::atomic<uint64_t> total{0};
  const auto start = std::chrono::steady_clock::now();
  for (size_t job = 0; job + kTokenJobBytes <= bytes; job += kTokenJobBytes) {
    const std::byte* rows = data + job;
    parallelSlicesOn(threads, rowsPerJob, rowsPerPiece, [&](long from, long to) {
      total.fetch_add(
          sumOfRowDots(rows + static_cast<size_t>(from) * rowBytes, rows + static_cast<size_t>(to) * rowBytes),
          std::memory_order_relaxed);
    });
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  readSink.store(total.load(), std::memory_order_relaxed);
  return static_cast<double>(bytes / kTokenJobBytes * kTokenJobBytes) / seconds;
}

// Thread counts worth trying: the pool's, three quarters, a half and a
// quarter of it. Fewer threads are chosen only where they read clearly
// faster, which takes many cores contending for the memory; far fewer
// than the pool's were never that.
std::vector<int> candidateThreadCounts(int poolThreads) {
  std::vector<int> counts;
  for (const int share : {4, 3, 2, 1}) {
    const int count = std::max(1, poolThreads * share / 4);
    if (counts.empty() || counts.back() != count) counts.push_back(count);
  }
  return counts;
}

// Every candidate is read in each round, round after round, and keeps its
// best: a busy moment of the machine then slows one pass of each count
// rather than every pass of one.
constexpr int kRounds = 3;

// How long a measured count holds: the machine's other work comes and goes
// within a minute, and a measurement costs about a tenth of a second.
constexpr auto kMeasurementLife = std::chrono::seconds(60);

int measureMemoryBoundThreads(int poolThreads) {
  // Twice the last-level cache is enough to read every pass from memory,
  // and keeps short the measurement that the first token waits for.
  const size_t bytes = cachesWorthOfBytes(2, kTokenJobBytes);
  const Buffer buffer = filledBuffer(bytes);
  const auto* data = static_cast<const std::byte*>(buffer.get());
  const std::vector<int> counts = candidateThreadCounts(poolThreads);
  tokenShapedReadRate(data, bytes, poolThreads);  // wakes the pool's workers
  std::vector<double> best(counts.size(), 0.0);
  for (int round = 0; round < kRounds; ++round)
    for (size_t i = 0; i < counts.size(); ++i) best[i] = std::max(best[i], tokenShapedReadRate(data, bytes, counts[i]));
  return threadsForMemoryRate(counts, best);
}

}  // namespace

int threadsForMemoryRate(const std::vector<int>& counts, const std::vector<double>& rates) {
  if (counts.empty() || counts.size() != rates.size()) return 1;
  const double fastest = *std::max_element(rates.begin(), rates.end());
  for (size_t i = 0; i < counts.size(); ++i)
    if (rates[i] >= kSaturated * fastest) return counts[i];
  return counts.front();
}

size_t readRateBufferBytes() { return cachesWorthOfBytes(4, kSliceBytes); }

double streamingReadRate(int threads, size_t bytes, int passes) {
  bytes = std::max(kSliceBytes, bytes / kSliceBytes * kSliceBytes);
  const Buffer buffer = filledBuffer(bytes);
  const auto* data = static_cast<const std::byte*>(buffer.get());
  plainReadRate(data, bytes, threads, 1);
  return plainReadRate(data, bytes, threads, std::max(1, passes));
}

int memoryBoundThreads() {
  // A step whose threads were chosen by how fast its like ran lately
  // (JobThreadLimit) reads on those: they already show what the machine
  // gives it now.
  if (const int chosen = limitedJobThreads(); chosen > 0) return std::min(chosen, workerThreads());
  struct Measured {
    int threads = 1;
    std::chrono::steady_clock::time_point at;
  };
  static std::mutex mutex;
  static std::map<int, Measured> measured;
  const int poolThreads = workerThreads();
  const auto now = std::chrono::steady_clock::now();
  const std::lock_guard lock(mutex);
  auto found = measured.find(poolThreads);
  // Measured again once it is old: measured beside other work that has
  // since ended, it would hold every later token to that moment's count.
  if (found == measured.end() || now - found->second.at >= kMeasurementLife)
    found = measured.insert_or_assign(poolThreads, Measured{measureMemoryBoundThreads(poolThreads), now}).first;
  return found->second.threads;
}

}  // namespace brevio::engine
