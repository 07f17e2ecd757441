#pragma once

#include <cstddef>
#include <vector>

namespace brevio::engine {

// What this machine's memory gives a streaming read. A decoded token reads
// every decoder weight and the window's cross-attention keys and values
// once: its time is set by the read rate, and the threads it runs on are the
// fewest that reach that rate (every further thread is one more to wake and
// wait for, dozens of times per token).

// Bytes per second that `threads` threads of the engine's pool read, each
// slice straight through, from a buffer of `bytes` (larger than the caches
// for a memory figure). Best of `passes` reads.
double streamingReadRate(int threads, size_t bytes, int passes = 3);

// A buffer four times the last-level cache, 64 to 256 MB.
size_t readRateBufferBytes();

// The threads a decoded token's work runs on: the pool's, unless fewer
// read through a token's own 16-bit products, one small product after
// another, clearly faster (as threadsForMemoryRate chooses). Measured per
// pool size on first use and again once a minute old (about a tenth of a
// second), each count in turn, round after round. Inside a JobThreadLimit
// (a step on the threads that ran its like fastest, TimedThreadChoice.h),
// that limit.
// Fewer threads are chosen only where they are measurably faster: on a
// machine whose rate reaches its top with some of its cores, reading
// within noise of all of them, tokens still run longer on the fewer.
int memoryBoundThreads();

// Of thread counts from the most down and each one's read rate, the most
// threads that come within 3 % of the fastest rate.
int threadsForMemoryRate(const std::vector<int>& counts, const std::vector<double>& rates);

}  // namespace brevio::engine
