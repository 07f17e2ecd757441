#include "platform/speech/engine/FusedBf16Attention.h"

#include "platform/speech/engine/Blocks.h"
#include "platform/speech/engine/WorkerPool.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace brevio::engine {

namespace {

// The one head width it is cut for: an encoder's 64.
constexpr int kHeadWidth = 64;
// bf16 values travel in pairs (one 32-bit lane of a dot product each).
constexpr int kPairs = kHeadWidth / 2;
constexpr int kLanes = 16;
constexpr int kColumnVectors = kHeadWidth / kLanes;
// Queries a tile of work takes together: their 6 × 4 running sums of
// sixteen lanes and the four vectors of keys or values each step reads fill
// 28 of the 32 vector registers, so nothing spills.
constexpr int kRowTile = 6;
constexpr int kKeyVectors = 4;
// Keys are padded to a whole number of these: a row's weights go to bf16
// 32 at a time.
constexpr int kKeyGrain = 2 * kLanes;
// Keys a tile's queries take at a time: their scores and weights stay in
// the core's first-level cache between the kernels that write and read them.
constexpr int kKeyChunk = 256;
static_assert(kKeyChunk % kKeyGrain == 0);
constexpr size_t kCacheLine = 64;

std::atomic<bool> leftForTesting{false};

#define BREVIO_BF16_KERNEL __attribute__((target("avx512f,avx512bw,avx512bf16,fma")))

int paddedKeys(int keys) { return roundUp(keys, kKeyGrain); }

uint32_t pairAt(const uint16_t* values) {
  uint32_t pair = 0;
  std::memcpy(&pair, values, sizeof(pair));
  return pair;
}

// `count` elements of `buffer` starting on a cache line: the kernels' whole
// vector loads then never straddle two.
template <typename T>
T* alignedStart(std::vector<T>& buffer, size_t count) {
  buffer.resize(count + kCacheLine / sizeof(T));
  const auto address = reinterpret_cast<uintptr_t>(buffer.data());
  const uintptr_t skip = (kCacheLine - address % kCacheLine) % kCacheLine;
  return buffer.data() + skip / sizeof(T);
}

// Keys [from, to) of a head's `count` for the score tiles (from a multiple
// of sixteen): for each run of sixteen keys, for each pair of head columns,
// the sixteen keys' pairs side by side (one vector); keys past the last are
// zeros.
void packKeys(const uint16_t* keys, int count, int from, int to, uint32_t* packed) {
  for (int key = from; key < to; ++key) {
    uint32_t* run = packed + static_cast<size_t>(key / kLanes) * kPairs * kLanes + key % kLanes;
    const uint16_t* row = keys + static_cast<size_t>(key) * kHeadWidth;
    for (int p = 0; p < kPairs; ++p) run[p * kLanes] = key < count ? pairAt(row + 2 * p) : 0;
  }
}

// Which of two vectors' 32 bf16 values each of 32 lanes takes (bit 5 the
// second vector): sixteen of the first's from `first` on, each followed by
// the second's in the same place.
BREVIO_BF16_KERNEL __m512i interleaving(int first) {
  alignas(64) uint16_t lanes[2 * kLanes];
  for (int i = 0; i < kLanes; ++i) {
    lanes[2 * i] = static_cast<uint16_t>(first + i);
    lanes[2 * i + 1] = static_cast<uint16_t>(2 * kLanes + first + i);
  }
  return _mm512_load_si512(lanes);
}

BREVIO_BF16_KERNEL __m512i rowHalf(const uint16_t* row, bool present) {
  return present ? _mm512_loadu_si512(row) : _mm512_setzero_si512();
}

// Keys [from, to) of a head's values for the weighted sums (from even):
// for each pair of keys, each head column's two values side by side (the
// lower half the even key's); values past the last key are zeros.
BREVIO_BF16_KERNEL void packValues(const uint16_t* values, int count, int from, int to, uint32_t* packed) {
  static_assert(kHeadWidth == 4 * kLanes);
  const __m512i firstHalf = interleaving(0), secondHalf = interleaving(kLanes);
  for (int even = from; even < to; even += 2) {
    const uint16_t* row = values + static_cast<size_t>(even) * kHeadWidth;
    auto* out = reinterpret_cast<__m512i*>(packed + static_cast<size_t>(even / 2) * kHeadWidth);
    for (int half = 0; half < 2; ++half) {
      const int column = half * 2 * kLanes;
      const __m512i low = rowHalf(row + column, even < count);
      const __m512i high = rowHalf(row + kHeadWidth + column, even + 1 < count);
      _mm512_store_si512(out + 2 * half, _mm512_permutex2var_epi16(low, firstHalf, high));
      _mm512_store_si512(out + 2 * half + 1, _mm512_permutex2var_epi16(low, secondHalf, high));
    }
  }
}

BREVIO_BF16_KERNEL inline __m512bh asPairs(__m512i bits) { return reinterpret_cast<__m512bh>(bits); }

BREVIO_BF16_KERNEL inline __m512bh broadcastPair(uint32_t pair) {
  return asPairs(_mm512_set1_epi32(static_cast<int>(pair)));
}

BREVIO_BF16_KERNEL inline __mmask16 lanesBefore(int end, int start) {
  const int count = std::clamp(end - start, 0, kLanes);
  return static_cast<__mmask16>((1u << count) - 1u);
}

// Scores of `Rows` queries over `Vectors` runs of sixteen keys, scaled:
// each a dot product over the head's 32 pairs in order. Each row's vector
// of `largest` scores takes in those of its first `keys` keys.
template <int Rows, int Vectors>
BREVIO_BF16_KERNEL void scoreTile(const uint16_t* queries, const uint32_t* keys, int valid, float scale,
                                  float* scores, size_t stride, __m512* largest) {
  __m512 sums[Rows][Vectors];
#pragma GCC unroll 8
  for (int r = 0; r < Rows; ++r)
#pragma GCC unroll 4
    for (int v = 0; v < Vectors; ++v) sums[r][v] = _mm512_setzero_ps();
  for (int p = 0; p < kPairs; ++p) {
    __m512bh run[Vectors];
#pragma GCC unroll 4
    for (int v = 0; v < Vectors; ++v)
      run[v] = asPairs(_mm512_load_si512(keys + (static_cast<size_t>(v) * kPairs + p) * kLanes));
#pragma GCC unroll 8
    for (int r = 0; r < Rows; ++r) {
      const __m512bh query = broadcastPair(pairAt(queries + r * kHeadWidth + 2 * p));
#pragma GCC unroll 4
      for (int v = 0; v < Vectors; ++v) sums[r][v] = _mm512_dpbf16_ps(sums[r][v], query, run[v]);
    }
  }
  const __m512 scales = _mm512_set1_ps(scale);
#pragma GCC unroll 8
  for (int r = 0; r < Rows; ++r) {
    __m512 rowLargest = largest[r];
#pragma GCC unroll 4
    for (int v = 0; v < Vectors; ++v) {
      const __m512 scaled = _mm512_mul_ps(sums[r][v], scales);
      _mm512_store_ps(scores + r * stride + static_cast<size_t>(v) * kLanes, scaled);
      rowLargest = _mm512_mask_max_ps(rowLargest, lanesBefore(valid, v * kLanes), scaled, rowLargest);
    }
    largest[r] = rowLargest;
  }
}

// Scores of `Rows` queries over the `keys` keys of a chunk (written up to
// `padded`), `stride` apart, and each row's largest in `largest`.
template <int Rows>
BREVIO_BF16_KERNEL void scoreRows(const uint16_t* queries, const uint32_t* keys, int count, int padded, float scale,
                                  float* scores, size_t stride, __m512* largest) {
  const int runs = padded / kLanes;
  const size_t perRun = static_cast<size_t>(kPairs) * kLanes;
  int run = 0;
  for (; run + kKeyVectors <= runs; run += kKeyVectors)
    scoreTile<Rows, kKeyVectors>(queries, keys + run * perRun, count - run * kLanes, scale, scores + run * kLanes,
                                 stride, largest);
  // Keys pad to a whole number of 32, so two runs are all a row can end on.
  static_assert(kKeyGrain == 2 * kLanes && kKeyVectors == 4);
  if (run < runs)
    scoreTile<Rows, 2>(queries, keys + run * perRun, count - run * kLanes, scale, scores + run * kLanes, stride,
                       largest);
}

// The polynomial for 2^f, |f| ≤ 1/2, from the highest power down to the
// constant: within 1.8·10⁻⁷ of it (about one and a half of fp32's last
// places), far finer than the bf16 its weights are rounded to.
constexpr float kExp2Coefficients[] = {1.3264626032e-3f, 9.6715046093e-3f, 5.5507339537e-2f,
                                       2.4022242427e-1f, 6.9314700365e-1f, 1.0f};

// 2^x for x ≤ 0: x = n + f with n an integer and |f| ≤ 1/2, the
// polynomial's 2^f times 2^n. The scores come already in base 2, so the
// reduction is a rounding and an exact subtraction. Below −126 it is taken
// as −126 (2⁻¹²⁶ of a weight is nothing), which keeps −∞ from making a
// NaN; NaN stays NaN.
BREVIO_BF16_KERNEL inline __m512 exp2OfNonPositive(__m512 x) {
  // vmaxps gives its second operand where either is NaN. Masked forms,
  // every lane taken, here and below: the unmasked ones' undefined
  // passthrough draws GCC 12's warning of an uninitialised value.
  x = _mm512_mask_max_ps(x, 0xffff, _mm512_set1_ps(-126.0f), x);
  const __m512 n = _mm512_mask_roundscale_ps(x, 0xffff, x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const __m512 f = _mm512_sub_ps(x, n);
  __m512 p = _mm512_set1_ps(kExp2Coefficients[0]);
#pragma GCC unroll 8
  for (size_t i = 1; i < std::size(kExp2Coefficients); ++i) p = _mm512_fmadd_ps(p, f, _mm512_set1_ps(kExp2Coefficients[i]));
  return _mm512_mask_scalef_ps(p, 0xffff, p, n);
}

// The vector with its lanes swapped by halves (Step 0), quarters (1),
// pairs (2) or neighbours (3).
template <int Step>
BREVIO_BF16_KERNEL inline __m512 swappedLanes(__m512 values) {
  if constexpr (Step == 0) return _mm512_mask_shuffle_f32x4(values, 0xffff, values, values, 0b01001110);
  if constexpr (Step == 1) return _mm512_mask_shuffle_f32x4(values, 0xffff, values, values, 0b10110001);
  if constexpr (Step == 2) return _mm512_mask_permute_ps(values, 0xffff, values, 0b01001110);
  return _mm512_mask_permute_ps(values, 0xffff, values, 0b10110001);
}

BREVIO_BF16_KERNEL inline __m512 largerOf(__m512 a, __m512 b) { return _mm512_mask_max_ps(a, 0xffff, b, a); }

// Every lane the largest, or the sum, of the vector's lanes, folded in one
// fixed order.
BREVIO_BF16_KERNEL inline __m512 largestInEveryLane(__m512 values) {
  values = largerOf(values, swappedLanes<0>(values));
  values = largerOf(values, swappedLanes<1>(values));
  values = largerOf(values, swappedLanes<2>(values));
  return largerOf(values, swappedLanes<3>(values));
}

BREVIO_BF16_KERNEL inline __m512 sumInEveryLane(__m512 values) {
  values = _mm512_add_ps(values, swappedLanes<0>(values));
  values = _mm512_add_ps(values, swappedLanes<1>(values));
  values = _mm512_add_ps(values, swappedLanes<2>(values));
  return _mm512_add_ps(values, swappedLanes<3>(values));
}

// A row's running softmax: its largest score so far (in every lane) and
// its weights' sums, lane by lane, taken against that largest.
struct RunningRow {
  __m512 largest;
  __m512 sums;
};

// A chunk's `keys` scores of a row as weights 2^(score − largest) in bf16
// (zeros up to `padded`), `largest` the largest of the row so far and of
// the chunk's scores lane by lane; returns what the row's weighted sums so
// far are to be multiplied by.
BREVIO_BF16_KERNEL float weighChunk(const float* scores, int keys, int padded, __m512 chunkLargest, RunningRow& row,
                                    uint16_t* weights) {
  const __m512 shift = largestInEveryLane(largerOf(row.largest, chunkLargest));
  const __m512 rescale = exp2OfNonPositive(_mm512_sub_ps(row.largest, shift));
  const int whole = keys / kKeyGrain * kKeyGrain;
  // Two running sums, each lane's in order, so that the additions do not
  // wait on one another nor on the rescaling.
  __m512 lowSums = _mm512_setzero_ps(), highSums = _mm512_setzero_ps();
  int c = 0;
  for (; c < whole; c += kKeyGrain) {
    const __m512 low = exp2OfNonPositive(_mm512_sub_ps(_mm512_load_ps(scores + c), shift));
    const __m512 high = exp2OfNonPositive(_mm512_sub_ps(_mm512_load_ps(scores + c + kLanes), shift));
    lowSums = _mm512_add_ps(lowSums, low);
    highSums = _mm512_add_ps(highSums, high);
    _mm512_store_si512(weights + c, reinterpret_cast<__m512i>(_mm512_cvtne2ps_pbh(high, low)));
  }
  for (; c < padded; c += kKeyGrain) {
    const __m512 low =
        _mm512_maskz_mov_ps(lanesBefore(keys, c), exp2OfNonPositive(_mm512_sub_ps(_mm512_load_ps(scores + c), shift)));
    const __m512 high = _mm512_maskz_mov_ps(
        lanesBefore(keys, c + kLanes), exp2OfNonPositive(_mm512_sub_ps(_mm512_load_ps(scores + c + kLanes), shift)));
    lowSums = _mm512_add_ps(lowSums, low);
    highSums = _mm512_add_ps(highSums, high);
    _mm512_store_si512(weights + c, reinterpret_cast<__m512i>(_mm512_cvtne2ps_pbh(high, low)));
  }
  row.largest = shift;
  row.sums = _mm512_fmadd_ps(row.sums, rescale, _mm512_add_ps(lowSums, highSums));
  return _mm512_cvtss_f32(rescale);
}

// `Rows` rows of running weighted sums (`sums`, kHeadWidth each) times
// `rescales`, plus a chunk's weights times its values over `pairs` pairs of
// keys in order.
template <int Rows>
BREVIO_BF16_KERNEL void addWeightedValues(const uint16_t* weights, size_t stride, const uint32_t* values, int pairs,
                                          const float* rescales, float* sums) {
  __m512 running[Rows][kColumnVectors];
#pragma GCC unroll 8
  for (int r = 0; r < Rows; ++r) {
    const __m512 rescale = _mm512_set1_ps(rescales[r]);
#pragma GCC unroll 4
    for (int v = 0; v < kColumnVectors; ++v)
      running[r][v] = _mm512_mul_ps(_mm512_load_ps(sums + r * kHeadWidth + v * kLanes), rescale);
  }
  for (int pair = 0; pair < pairs; ++pair) {
    __m512bh columns[kColumnVectors];
#pragma GCC unroll 4
    for (int v = 0; v < kColumnVectors; ++v)
      columns[v] = asPairs(_mm512_load_si512(values + static_cast<size_t>(pair) * kHeadWidth + v * kLanes));
#pragma GCC unroll 8
    for (int r = 0; r < Rows; ++r) {
      const __m512bh weight = broadcastPair(pairAt(weights + r * stride + 2 * static_cast<size_t>(pair)));
#pragma GCC unroll 4
      for (int v = 0; v < kColumnVectors; ++v) running[r][v] = _mm512_dpbf16_ps(running[r][v], weight, columns[v]);
    }
  }
#pragma GCC unroll 8
  for (int r = 0; r < Rows; ++r)
#pragma GCC unroll 4
    for (int v = 0; v < kColumnVectors; ++v) _mm512_store_ps(sums + r * kHeadWidth + v * kLanes, running[r][v]);
}

BREVIO_BF16_KERNEL inline void storeRow(__m512 values, float* out) { _mm512_storeu_ps(out, values); }

BREVIO_BF16_KERNEL inline void storeRow(__m512 values, uint16_t* out) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), reinterpret_cast<__m256i>(_mm512_cvtneps_pbh(values)));
}

struct Head {
  const uint16_t* queries;  // [positions][kHeadWidth]
  const uint32_t* keys;     // packKeys's
  const uint32_t* values;   // packValues's
  int positions;
};

// Room for a tile's scores and weights over a chunk of keys, and its
// running weighted sums.
struct Scratch {
  float* scores;      // [kRowTile][kKeyChunk]
  uint16_t* weights;  // [kRowTile][kKeyChunk]
  float* sums;        // [kRowTile][kHeadWidth]
};

// Queries [first, first + Rows) of a head over every key, a chunk of keys
// at a time: the chunk's scores, their weights against the largest score so
// far, and the weighted sums so far rescaled to that largest plus the
// chunk's; at the end each sum divided by its weights' sum.
template <int Rows, typename Out>
BREVIO_BF16_KERNEL void attendRows(const Head& head, int first, float scale, Scratch scratch, Out* out,
                                   size_t outStride) {
  const uint16_t* queries = head.queries + static_cast<size_t>(first) * kHeadWidth;
  const __m512 lowest = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
  RunningRow rows[Rows];
  for (RunningRow& row : rows) row = {lowest, _mm512_setzero_ps()};
  __m512 largest[Rows];
  float rescales[Rows];
  for (int i = 0; i < Rows * kHeadWidth; ++i) scratch.sums[i] = 0.0f;
  for (int chunk = 0; chunk < head.positions; chunk += kKeyChunk) {
    const int keys = std::min(kKeyChunk, head.positions - chunk);
    const int padded = paddedKeys(keys);
    for (__m512& rowLargest : largest) rowLargest = lowest;
    scoreRows<Rows>(queries, head.keys + static_cast<size_t>(chunk) * kPairs, keys, padded, scale, scratch.scores,
                    kKeyChunk, largest);
    for (int r = 0; r < Rows; ++r)
      rescales[r] = weighChunk(scratch.scores + r * kKeyChunk, keys, padded, largest[r], rows[r],
                               scratch.weights + r * kKeyChunk);
    addWeightedValues<Rows>(scratch.weights, kKeyChunk, head.values + static_cast<size_t>(chunk / 2) * kHeadWidth,
                            ceilDiv(keys, 2), rescales, scratch.sums);
  }
  for (int r = 0; r < Rows; ++r) {
    const __m512 inverse = _mm512_div_ps(_mm512_set1_ps(1.0f), sumInEveryLane(rows[r].sums));
    for (int v = 0; v < kColumnVectors; ++v)
      storeRow(_mm512_mul_ps(_mm512_load_ps(scratch.sums + r * kHeadWidth + v * kLanes), inverse),
               out + r * outStride + static_cast<size_t>(v) * kLanes);
  }
}

// Queries [first, first + count) of a head, a tile of kRowTile at a time
// (the last tile shorter); out points at the first query's row.
template <typename Out>
void attendQueries(const Head& head, int first, int count, float scale, Scratch scratch, Out* out,
                   size_t outStride) {
  for (int row = 0; row < count; row += kRowTile) {
    Out* rows = out + static_cast<size_t>(row) * outStride;
    switch (std::min(kRowTile, count - row)) {
      case 6: attendRows<6>(head, first + row, scale, scratch, rows, outStride); break;
      case 5: attendRows<5>(head, first + row, scale, scratch, rows, outStride); break;
      case 4: attendRows<4>(head, first + row, scale, scratch, rows, outStride); break;
      case 3: attendRows<3>(head, first + row, scale, scratch, rows, outStride); break;
      case 2: attendRows<2>(head, first + row, scale, scratch, rows, outStride); break;
      default: attendRows<1>(head, first + row, scale, scratch, rows, outStride); break;
    }
  }
  static_assert(kRowTile == 6);
}

template <typename Out>
void attend(const uint16_t* qkvHeads, int positions, int heads, int queryBlock, Out* out) {
  const int padded = paddedKeys(positions);
  const size_t perHead = static_cast<size_t>(positions) * kHeadWidth;
  const size_t perPart = perHead * heads;
  const size_t packedPerHead = static_cast<size_t>(padded) * kPairs;
  // The calling thread's: the workers see only these addresses.
  thread_local std::vector<uint32_t> keyBuffer, valueBuffer;
  uint32_t* const packedKeys = alignedStart(keyBuffer, packedPerHead * heads);
  uint32_t* const packedValues = alignedStart(valueBuffer, packedPerHead * heads);
  // One job: first the packing of every head's keys and values, in chunks
  // of keys (a pool of more threads than the heads would leave most of them
  // waiting on the last few), then the heads' blocks of queries, each of
  // which waits only for its own head's chunks. The pool hands out tasks in
  // order, so by the time a block is taken every chunk is in hand, and the
  // threads done packing go on to the first heads while the last are packed.
  const int chunks = ceilDiv(padded, kKeyChunk);
  const long packTasks = static_cast<long>(heads) * chunks;
  std::vector<std::atomic<int>> packedChunks(static_cast<size_t>(heads));
  // Scores in base 2: q·k/√width times log₂e, so that a weight is 2^(score − largest).
  const float scale = 1.44269504088896341f / std::sqrt(static_cast<float>(kHeadWidth));
  const int blocks = ceilDiv(positions, queryBlock);
  const size_t width = static_cast<size_t>(heads) * kHeadWidth;
  parallelSlices(packTasks + static_cast<long>(heads) * blocks, 1, [&](long begin, long end) {
    thread_local std::vector<float> scores;
    thread_local std::vector<uint16_t> weights;
    thread_local std::vector<float> sums;
    const size_t room = static_cast<size_t>(kRowTile) * kKeyChunk;
    const Scratch scratch{alignedStart(scores, room), alignedStart(weights, room),
                          alignedStart(sums, static_cast<size_t>(kRowTile) * kHeadWidth)};
    for (long task = begin; task < end; ++task) {
      if (task < packTasks) {
        const long h = task / chunks;
        const int from = static_cast<int>(task % chunks) * kKeyChunk;
        const int to = std::min(padded, from + kKeyChunk);
        packKeys(qkvHeads + perPart + h * perHead, positions, from, to, packedKeys + h * packedPerHead);
        packValues(qkvHeads + 2 * perPart + h * perHead, positions, from, to, packedValues + h * packedPerHead);
        std::atomic<int>& packed = packedChunks[static_cast<size_t>(h)];
        if (packed.fetch_add(1, std::memory_order_release) + 1 == chunks) packed.notify_all();
        continue;
      }
      const long block = task - packTasks;
      const int h = static_cast<int>(block / blocks);
      const int first = static_cast<int>(block % blocks) * queryBlock;
      const std::atomic<int>& packed = packedChunks[static_cast<size_t>(h)];
      for (int seen = packed.load(std::memory_order_acquire); seen != chunks; seen = packed.load(std::memory_order_acquire))
        packed.wait(seen, std::memory_order_acquire);
      const Head head{qkvHeads + h * perHead, packedKeys + h * packedPerHead, packedValues + h * packedPerHead,
                      positions};
      attendQueries(head, first, std::min(positions, first + queryBlock) - first, scale, scratch,
                    out + first * width + static_cast<size_t>(h) * kHeadWidth, width);
    }
  });
}

bool hasBf16DotProducts() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512bf16") && __builtin_cpu_supports("fma");
  return has;
}

}  // namespace

bool takesFusedBf16Attention(int headWidth) {
  return headWidth == kHeadWidth && hasBf16DotProducts() && !leftForTesting.load(std::memory_order_relaxed);
}

void leaveFusedBf16AttentionForTesting(bool leave) { leftForTesting.store(leave, std::memory_order_relaxed); }

void fusedBf16Attention(const uint16_t* qkvHeads, int positions, int heads, int queryBlock, float* out) {
  attend(qkvHeads, positions, heads, queryBlock, out);
}

void fusedBf16Attention(const uint16_t* qkvHeads, int positions, int heads, int queryBlock, uint16_t* out) {
  attend(qkvHeads, positions, heads, queryBlock, out);
}

}  // namespace brevio::engine
