#include "platform/speech/parakeet/Activations.h"

#include "platform/speech/engine/VectorExp.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace brevio::parakeet {

namespace {

using engine::expOfNonPositive;

// σ(x) from e^−|x|, which never overflows: 1 / (1 + e) above zero and
// e / (1 + e) below.
inline float sigmoidOf(float x) {
  const float e = expOfNonPositive(-std::fabs(x));
  const float inverse = 1.0f / (1.0f + e);
  // Both sides made before the choice, which is then a select of lanes.
  const float below = e * inverse;
  return x >= 0.0f ? inverse : below;
}

// An AVX2 copy beside the plain one (the file is built at -O3 without
// trapping float compares, so that these loops vectorise).
#define VECTOR_LOOP __attribute__((target_clones("avx2", "default")))

}  // namespace

VECTOR_LOOP void swishInPlace(float* x, long count) {
  for (long i = 0; i < count; ++i) x[i] *= sigmoidOf(x[i]);
}

VECTOR_LOOP void reluInPlace(float* x, long count) {
  for (long i = 0; i < count; ++i) x[i] = std::max(x[i], 0.0f);
}

VECTOR_LOOP void softmaxInPlace(float* row, int count) {
  // The largest in independent lanes, which stay in vector registers.
  constexpr int kLanes = 16;
  float lanes[kLanes];
  std::fill(lanes, lanes + kLanes, -std::numeric_limits<float>::infinity());
  int c = 0;
  for (; c + kLanes <= count; c += kLanes)
    for (int l = 0; l < kLanes; ++l) lanes[l] = std::max(lanes[l], row[c + l]);
  float highest = *std::max_element(lanes, lanes + kLanes);
  for (; c < count; ++c) highest = std::max(highest, row[c]);
  float sum = 0.0f;
  for (c = 0; c < count; ++c) {
    row[c] = expOfNonPositive(row[c] - highest);
    sum += row[c];
  }
  const float inverse = 1.0f / sum;
  for (c = 0; c < count; ++c) row[c] *= inverse;
}

VECTOR_LOOP void gatedLinearUnit(const float* in, int width, float* out) {
  for (int c = 0; c < width; ++c) out[c] = in[c] * sigmoidOf(in[width + c]);
}

}  // namespace brevio::parakeet
