#include "platform/speech/engine/LargestValue.h"

#include <immintrin.h>

#include <algorithm>
#include <limits>

namespace brevio::engine {

namespace {

constexpr int kLanes = 16;

// Each lane the largest of its values over whole runs of kLanes; returns
// how many values it took.
int largestInLanes(const float* values, int count, float* lanes) {
  int c = 0;
  for (; c + kLanes <= count; c += kLanes)
    for (int j = 0; j < kLanes; ++j) lanes[j] = std::max(lanes[j], values[c + j]);
  return c;
}

// The same in one register: the compiler leaves the loop above scalar even
// for AVX-512, where a softmax's maxima took as long as its exponentials.
// vmaxps(value, lane) gives the lane where both are equal or either is NaN,
// as std::max(lane, value) does, so the largest is the same bit for bit.
__attribute__((target("avx512f"))) int largestInLanesWith512(const float* values, int count, float* lanes) {
  static_assert(kLanes == 16);
  __m512 wide = _mm512_loadu_ps(lanes);
  int c = 0;
  // Masked, with every lane taken: the unmasked form's undefined passthrough
  // draws GCC 12's warning of an uninitialised value.
  for (; c + kLanes <= count; c += kLanes) wide = _mm512_mask_max_ps(wide, 0xffff, _mm512_loadu_ps(values + c), wide);
  _mm512_storeu_ps(lanes, wide);
  return c;
}

}  // namespace

float largestOf(const float* values, int count) {
  static const bool wide = __builtin_cpu_supports("avx512f");
  float lanes[kLanes];
  std::fill(lanes, lanes + kLanes, -std::numeric_limits<float>::infinity());
  int c = wide ? largestInLanesWith512(values, count, lanes) : largestInLanes(values, count, lanes);
  for (; c < count; ++c) lanes[0] = std::max(lanes[0], values[c]);
  return *std::max_element(lanes, lanes + kLanes);
}

}  // namespace brevio::engine
