#include "platform/speech/engine/OneQueryAttention.h"

#include "platform/speech/engine/HalfFloats.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>

namespace brevio::engine {

namespace {

bool hasAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
  return avx2;
}

// Eight values of a row as f32, whether the row holds floats or halves.
__attribute__((target("avx2,f16c"))) inline __m256 load8(const float* values) { return _mm256_loadu_ps(values); }
__attribute__((target("avx2,f16c"))) inline __m256 load8(const uint16_t* values) {
  return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
}
inline float valueOf(float value) { return value; }
inline float valueOf(uint16_t value) { return halfToFloat(value); }

__attribute__((target("avx2,fma"))) float horizontalSum(__m256 value) {
  __m128 half = _mm_add_ps(_mm256_castps256_ps128(value), _mm256_extractf128_ps(value, 1));
  half = _mm_add_ps(half, _mm_movehl_ps(half, half));
  half = _mm_add_ss(half, _mm_movehdup_ps(half));
  return _mm_cvtss_f32(half);
}

// Two independent sums keep the multiply-adds from waiting on each other.
template <typename Value>
__attribute__((target("avx2,fma,f16c"))) void scoresWithAvx2(const float* q, const Value* k, int kStride, int keys,
                                                             int width, float scale, float* scores) {
  for (int j = 0; j < keys; ++j) {
    const Value* row = k + static_cast<size_t>(j) * kStride;
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
    int c = 0;
    for (; c + 16 <= width; c += 16) {
      a0 = _mm256_fmadd_ps(load8(row + c), _mm256_loadu_ps(q + c), a0);
      a1 = _mm256_fmadd_ps(load8(row + c + 8), _mm256_loadu_ps(q + c + 8), a1);
    }
    for (; c + 8 <= width; c += 8) a0 = _mm256_fmadd_ps(load8(row + c), _mm256_loadu_ps(q + c), a0);
    float sum = horizontalSum(_mm256_add_ps(a0, a1));
    for (; c < width; ++c) sum += valueOf(row[c]) * q[c];
    scores[j] = scale * sum;
  }
}

// A head's 64 output columns stay in eight registers over every key.
template <typename Value>
__attribute__((target("avx2,fma,f16c"))) void rowSumWithAvx2(const float* weights, const Value* v, int vStride, int keys,
                                                             int width, float* out) {
  constexpr int kBlock = 64;
  int c0 = 0;
  for (; c0 + kBlock <= width; c0 += kBlock) {
    __m256 sums[kBlock / 8];
    for (__m256& sum : sums) sum = _mm256_setzero_ps();
    for (int j = 0; j < keys; ++j) {
      const __m256 weight = _mm256_broadcast_ss(weights + j);
      const Value* row = v + static_cast<size_t>(j) * vStride + c0;
      for (int b = 0; b < kBlock / 8; ++b) sums[b] = _mm256_fmadd_ps(weight, load8(row + 8 * b), sums[b]);
    }
    for (int b = 0; b < kBlock / 8; ++b) _mm256_storeu_ps(out + c0 + 8 * b, sums[b]);
  }
  for (; c0 + 8 <= width; c0 += 8) {
    __m256 sum = _mm256_setzero_ps();
    for (int j = 0; j < keys; ++j)
      sum = _mm256_fmadd_ps(_mm256_broadcast_ss(weights + j), load8(v + static_cast<size_t>(j) * vStride + c0), sum);
    _mm256_storeu_ps(out + c0, sum);
  }
  for (; c0 < width; ++c0) {
    float sum = 0;
    for (int j = 0; j < keys; ++j) sum += weights[j] * valueOf(v[static_cast<size_t>(j) * vStride + c0]);
    out[c0] = sum;
  }
}

template <typename Value>
void scoresPlain(const float* q, const Value* k, int kStride, int keys, int width, float scale, float* scores) {
  for (int j = 0; j < keys; ++j) {
    const Value* row = k + static_cast<size_t>(j) * kStride;
    float sum = 0;
    for (int c = 0; c < width; ++c) sum += valueOf(row[c]) * q[c];
    scores[j] = scale * sum;
  }
}

template <typename Value>
void rowSumPlain(const float* weights, const Value* v, int vStride, int keys, int width, float* out) {
  std::fill(out, out + width, 0.0f);
  for (int j = 0; j < keys; ++j) {
    const Value* row = v + static_cast<size_t>(j) * vStride;
    for (int c = 0; c < width; ++c) out[c] += weights[j] * valueOf(row[c]);
  }
}

template <typename Value>
void scoresOf(const float* q, const Value* k, int kStride, int keys, int width, float scale, float* scores) {
  if (hasAvx2())
    scoresWithAvx2(q, k, kStride, keys, width, scale, scores);
  else
    scoresPlain(q, k, kStride, keys, width, scale, scores);
}

template <typename Value>
void rowSumOf(const float* weights, const Value* v, int vStride, int keys, int width, float* out) {
  if (hasAvx2())
    rowSumWithAvx2(weights, v, vStride, keys, width, out);
  else
    rowSumPlain(weights, v, vStride, keys, width, out);
}

}  // namespace

void oneQueryScores(const float* q, const float* k, int kStride, int keys, int width, float scale, float* scores) {
  scoresOf(q, k, kStride, keys, width, scale, scores);
}

void weightedRowSum(const float* weights, const float* v, int vStride, int keys, int width, float* out) {
  rowSumOf(weights, v, vStride, keys, width, out);
}

void oneQueryScores(const float* q, const uint16_t* k, int kStride, int keys, int width, float scale, float* scores) {
  scoresOf(q, k, kStride, keys, width, scale, scores);
}

void weightedRowSum(const float* weights, const uint16_t* v, int vStride, int keys, int width, float* out) {
  rowSumOf(weights, v, vStride, keys, width, out);
}

}  // namespace brevio::engine
