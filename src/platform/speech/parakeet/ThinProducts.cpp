#include "platform/speech/parakeet/ThinProducts.h"

#include "platform/speech/engine/MemoryReadRate.h"
#include "platform/speech/engine/WorkerPool.h"
#include "platform/speech/engine/Blocks.h"

#include <immintrin.h>

#include <algorithm>

namespace brevio::parakeet {

namespace {

using engine::ceilDiv;
using engine::roundUp;

// Rows whose dots share one pass over a weight row: four accumulators keep
// the multiply-adds from waiting on each other.
constexpr int kRowGroup = 4;
constexpr int kColumnStep = 16;


__attribute__((target("avx2,fma"))) float sumOfLanes(__m256 v) {
  __m128 half = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  half = _mm_add_ps(half, _mm_movehl_ps(half, half));
  half = _mm_add_ss(half, _mm_movehdup_ps(half));
  return _mm_cvtss_f32(half);
}

// sums[r] = w · x[r] for kRowGroup rows.
__attribute__((target("avx2,fma"))) void groupDotsAvx2(const float* w, int width, const float* x, int stride,
                                                        float* sums) {
  __m256 acc[kRowGroup];
  for (__m256& a : acc) a = _mm256_setzero_ps();
  int k = 0;
  for (; k + 8 <= width; k += 8) {
    const __m256 weights = _mm256_loadu_ps(w + k);
    for (int r = 0; r < kRowGroup; ++r)
      acc[r] = _mm256_fmadd_ps(weights, _mm256_loadu_ps(x + static_cast<size_t>(r) * stride + k), acc[r]);
  }
  for (int r = 0; r < kRowGroup; ++r) {
    float sum = sumOfLanes(acc[r]);
    for (int j = k; j < width; ++j) sum += w[j] * x[static_cast<size_t>(r) * stride + j];
    sums[r] = sum;
  }
}

// w · x in four independent lanes.
__attribute__((target("avx2,fma"))) float dotAvx2(const float* w, const float* x, int width) {
  __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
  int k = 0;
  for (; k + 32 <= width; k += 32) {
    a0 = _mm256_fmadd_ps(_mm256_loadu_ps(w + k), _mm256_loadu_ps(x + k), a0);
    a1 = _mm256_fmadd_ps(_mm256_loadu_ps(w + k + 8), _mm256_loadu_ps(x + k + 8), a1);
    a2 = _mm256_fmadd_ps(_mm256_loadu_ps(w + k + 16), _mm256_loadu_ps(x + k + 16), a2);
    a3 = _mm256_fmadd_ps(_mm256_loadu_ps(w + k + 24), _mm256_loadu_ps(x + k + 24), a3);
  }
  for (; k + 8 <= width; k += 8) a0 = _mm256_fmadd_ps(_mm256_loadu_ps(w + k), _mm256_loadu_ps(x + k), a0);
  float sum = sumOfLanes(_mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3)));
  for (; k < width; ++k) sum += w[k] * x[k];
  return sum;
}

float dotPlain(const float* w, const float* x, int width) {
  float sum = 0.0f;
  for (int k = 0; k < width; ++k) sum += w[k] * x[k];
  return sum;
}

bool hasAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return avx2;
}

// sums[r] = w · x[r] for every row.
void rowDots(const float* w, int width, const float* x, int stride, int rows, float* sums) {
  int r = 0;
  if (hasAvx2()) {
    for (; r + kRowGroup <= rows; r += kRowGroup)
      groupDotsAvx2(w, width, x + static_cast<size_t>(r) * stride, stride, sums + r);
    for (; r < rows; ++r) sums[r] = dotAvx2(w, x + static_cast<size_t>(r) * stride, width);
    return;
  }
  for (; r < rows; ++r) sums[r] = dotPlain(w, x + static_cast<size_t>(r) * stride, width);
}

}  // namespace

void thinLinear(const float* x, int rows, const engine::Linear& layer, float* out, ThinOutput output) {
  if (layer.product || layer.weight.isHalf()) {
    if (output == ThinOutput::accumulate)
      engine::linearAdd(x, rows, layer, out);
    else
      engine::linear(engine::RowView{x, layer.in}, rows, layer, out);
    return;
  }
  const int threads = std::min(engine::workerThreads(), engine::memoryBoundThreads());
  const int width = std::min(layer.out, std::max(64, roundUp(ceilDiv(layer.out, 2 * threads), kColumnStep)));
  const float* weights = layer.weight.floatData();
  const bool bias = !layer.bias.empty();
  engine::parallelMemoryBoundSlices(ceilDiv(layer.out, width), 1, [&](long begin, long end) {
    thread_local std::vector<float> sums;
    sums.resize(static_cast<size_t>(rows));
    const int last = std::min(layer.out, static_cast<int>(end) * width);
    for (int column = static_cast<int>(begin) * width; column < last; ++column) {
      rowDots(weights + static_cast<size_t>(column) * layer.in, layer.in, x, layer.in, rows, sums.data());
      const float offset = bias ? layer.bias[static_cast<size_t>(column)] : 0.0f;
      for (int r = 0; r < rows; ++r) {
        float& cell = out[static_cast<size_t>(r) * layer.out + column];
        cell = (output == ThinOutput::accumulate ? cell : 0.0f) + sums[static_cast<size_t>(r)] + offset;
      }
    }
  });
}

}  // namespace brevio::parakeet
