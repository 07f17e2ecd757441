#include "platform/speech/engine/WeightMatrix.h"

#include "platform/speech/engine/HalfFloats.h"
#include "platform/speech/engine/WorkerPool.h"

#include <immintrin.h>

#include <atomic>
#include <cmath>
#include <cstring>

namespace brevio::engine {

namespace {

// The widest vector unit this processor has, chosen once.
enum class VectorUnit { avx512, avx2, plain };

VectorUnit vectorUnit() {
  static const VectorUnit unit = [] {
    if (__builtin_cpu_supports("avx512f")) return VectorUnit::avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("f16c") && __builtin_cpu_supports("fma"))
      return VectorUnit::avx2;
    return VectorUnit::plain;
  }();
  return unit;
}

template <TensorType T>
float widened(uint16_t value) {
  return T == TensorType::BF16 ? bfloat16ToFloat(value) : halfToFloat(value);
}

// The zero-masked forms over all 16 lanes: GCC 12's unmasked ones warn of an
// uninitialised value inside its own header.
constexpr __mmask16 kAllLanes = 0xffff;

template <TensorType T>
__attribute__((target("avx512f"))) inline __m512 load16(const uint16_t* values) {
  const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
  if constexpr (T == TensorType::BF16)
    return _mm512_castsi512_ps(_mm512_maskz_slli_epi32(kAllLanes, _mm512_maskz_cvtepu16_epi32(kAllLanes, raw), 16));
  return _mm512_maskz_cvtph_ps(kAllLanes, raw);
}

template <TensorType T>
__attribute__((target("avx2,f16c"))) inline __m256 load8(const uint16_t* values) {
  const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
  if constexpr (T == TensorType::BF16) return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(raw), 16));
  return _mm256_cvtph_ps(raw);
}

template <TensorType T>
__attribute__((target("avx512f"))) void widenWith512(const uint16_t* values, size_t count, float* out) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) _mm512_storeu_ps(out + i, load16<T>(values + i));
  for (; i < count; ++i) out[i] = widened<T>(values[i]);
}

template <TensorType T>
__attribute__((target("avx2,f16c"))) void widenWith256(const uint16_t* values, size_t count, float* out) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) _mm256_storeu_ps(out + i, load8<T>(values + i));
  for (; i < count; ++i) out[i] = widened<T>(values[i]);
}

__attribute__((target("avx2,f16c"))) void narrowWith256(const float* values, size_t count, uint16_t* out) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm256_cvtps_ph(_mm256_loadu_ps(values + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
  for (; i < count; ++i) out[i] = static_cast<uint16_t>(_cvtss_sh(values[i], _MM_FROUND_TO_NEAREST_INT));
}

template <TensorType T>
void widenPlain(const uint16_t* values, size_t count, float* out) {
  for (size_t i = 0; i < count; ++i) out[i] = widened<T>(values[i]);
}

// Four independent sums keep the multiply-adds from waiting on each other.
template <TensorType T>
__attribute__((target("avx512f,fma"))) float dotWith512(const uint16_t* w, const float* x, int width) {
  __m512 a0 = _mm512_setzero_ps(), a1 = _mm512_setzero_ps(), a2 = _mm512_setzero_ps(), a3 = _mm512_setzero_ps();
  int k = 0;
  for (; k + 64 <= width; k += 64) {
    a0 = _mm512_fmadd_ps(load16<T>(w + k), _mm512_loadu_ps(x + k), a0);
    a1 = _mm512_fmadd_ps(load16<T>(w + k + 16), _mm512_loadu_ps(x + k + 16), a1);
    a2 = _mm512_fmadd_ps(load16<T>(w + k + 32), _mm512_loadu_ps(x + k + 32), a2);
    a3 = _mm512_fmadd_ps(load16<T>(w + k + 48), _mm512_loadu_ps(x + k + 48), a3);
  }
  for (; k + 16 <= width; k += 16) a0 = _mm512_fmadd_ps(load16<T>(w + k), _mm512_loadu_ps(x + k), a0);
  // Summed through memory: GCC 12's own reduction intrinsic warns of an
  // uninitialised value inside its header.
  alignas(64) float lanes[16];
  _mm512_store_ps(lanes, _mm512_add_ps(_mm512_add_ps(a0, a1), _mm512_add_ps(a2, a3)));
  float sum = 0;
  for (float lane : lanes) sum += lane;
  for (; k < width; ++k) sum += widened<T>(w[k]) * x[k];
  return sum;
}

// The sum of one row's four accumulators as dotWith256 takes it, then its
// scalar tail.
template <TensorType T>
__attribute__((target("avx2,f16c,fma"))) inline float sumOf256(__m256 a0, __m256 a1, __m256 a2, __m256 a3,
                                                              const uint16_t* w, const float* x, int k, int width) {
  const __m256 all = _mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3));
  __m128 half = _mm_add_ps(_mm256_castps256_ps128(all), _mm256_extractf128_ps(all, 1));
  half = _mm_add_ps(half, _mm_movehl_ps(half, half));
  half = _mm_add_ss(half, _mm_movehdup_ps(half));
  float sum = _mm_cvtss_f32(half);
  for (; k < width; ++k) sum += widened<T>(w[k]) * x[k];
  return sum;
}

template <TensorType T>
__attribute__((target("avx2,f16c,fma"))) float dotWith256(const uint16_t* w, const float* x, int width) {
  __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
  int k = 0;
  for (; k + 32 <= width; k += 32) {
    a0 = _mm256_fmadd_ps(load8<T>(w + k), _mm256_loadu_ps(x + k), a0);
    a1 = _mm256_fmadd_ps(load8<T>(w + k + 8), _mm256_loadu_ps(x + k + 8), a1);
    a2 = _mm256_fmadd_ps(load8<T>(w + k + 16), _mm256_loadu_ps(x + k + 16), a2);
    a3 = _mm256_fmadd_ps(load8<T>(w + k + 24), _mm256_loadu_ps(x + k + 24), a3);
  }
  for (; k + 8 <= width; k += 8) a0 = _mm256_fmadd_ps(load8<T>(w + k), _mm256_loadu_ps(x + k), a0);
  return sumOf256<T>(a0, a1, a2, a3, w, x, k, width);
}

// dotWith256 for two rows at once: each weight is loaded and widened once
// for both, and each row's sums are taken in dotWith256's order, so that
// each comes out bit for bit as it does alone.
template <TensorType T>
__attribute__((target("avx2,f16c,fma"))) void twoDotsWith256(const uint16_t* w, const float* x, const float* y,
                                                            int width, float* sums) {
  __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
  __m256 b0 = _mm256_setzero_ps(), b1 = _mm256_setzero_ps(), b2 = _mm256_setzero_ps(), b3 = _mm256_setzero_ps();
  int k = 0;
  for (; k + 32 <= width; k += 32) {
    const __m256 w0 = load8<T>(w + k), w1 = load8<T>(w + k + 8), w2 = load8<T>(w + k + 16), w3 = load8<T>(w + k + 24);
    a0 = _mm256_fmadd_ps(w0, _mm256_loadu_ps(x + k), a0);
    a1 = _mm256_fmadd_ps(w1, _mm256_loadu_ps(x + k + 8), a1);
    a2 = _mm256_fmadd_ps(w2, _mm256_loadu_ps(x + k + 16), a2);
    a3 = _mm256_fmadd_ps(w3, _mm256_loadu_ps(x + k + 24), a3);
    b0 = _mm256_fmadd_ps(w0, _mm256_loadu_ps(y + k), b0);
    b1 = _mm256_fmadd_ps(w1, _mm256_loadu_ps(y + k + 8), b1);
    b2 = _mm256_fmadd_ps(w2, _mm256_loadu_ps(y + k + 16), b2);
    b3 = _mm256_fmadd_ps(w3, _mm256_loadu_ps(y + k + 24), b3);
  }
  for (; k + 8 <= width; k += 8) {
    const __m256 w0 = load8<T>(w + k);
    a0 = _mm256_fmadd_ps(w0, _mm256_loadu_ps(x + k), a0);
    b0 = _mm256_fmadd_ps(w0, _mm256_loadu_ps(y + k), b0);
  }
  sums[0] = sumOf256<T>(a0, a1, a2, a3, w, x, k, width);
  sums[1] = sumOf256<T>(b0, b1, b2, b3, w, y, k, width);
}

template <TensorType T>
float dotPlain(const uint16_t* w, const float* x, int width) {
  float sum = 0;
  for (int k = 0; k < width; ++k) sum += widened<T>(w[k]) * x[k];
  return sum;
}

template <TensorType T>
void widenOfType(const uint16_t* values, size_t count, float* out) {
  switch (vectorUnit()) {
    case VectorUnit::avx512: return widenWith512<T>(values, count, out);
    case VectorUnit::avx2: return widenWith256<T>(values, count, out);
    case VectorUnit::plain: return widenPlain<T>(values, count, out);
  }
}

template <TensorType T>
void dotsOfType(const uint16_t* w, int width, const float* x, int xStride, int rows, float* sums) {
  const VectorUnit unit = vectorUnit();
  int first = 0;
  if (unit == VectorUnit::avx2)
    for (; first + 2 <= rows; first += 2)
      twoDotsWith256<T>(w, x + static_cast<size_t>(first) * xStride, x + static_cast<size_t>(first + 1) * xStride, width,
                        sums + first);
  for (int r = first; r < rows; ++r) {
    const float* row = x + static_cast<size_t>(r) * xStride;
    sums[r] = unit == VectorUnit::avx512 ? dotWith512<T>(w, row, width)
              : unit == VectorUnit::avx2 ? dotWith256<T>(w, row, width)
                                         : dotPlain<T>(w, row, width);
  }
}

}  // namespace

void widenHalves(TensorType type, const uint16_t* values, size_t count, float* out) {
  if (type == TensorType::BF16)
    widenOfType<TensorType::BF16>(values, count, out);
  else
    widenOfType<TensorType::F16>(values, count, out);
}

void halfRowDots(TensorType type, const uint16_t* w, int width, const float* x, int xStride, int rows, float* sums) {
  if (type == TensorType::BF16)
    dotsOfType<TensorType::BF16>(w, width, x, xStride, rows, sums);
  else
    dotsOfType<TensorType::F16>(w, width, x, xStride, rows, sums);
}

void narrowToHalves(const float* values, size_t count, uint16_t* out) {
  if (vectorUnit() != VectorUnit::plain) {
    narrowWith256(values, count, out);
    return;
  }
  for (size_t i = 0; i < count; ++i) out[i] = floatToHalf(values[i]);
}

std::optional<HalfWeights> exactHalves(const float* values, size_t count) {
  HalfWeights halves(count);
  std::atomic<bool> exact = true;
  // Narrowed and widened back a cache-sized slice at a time; any bit that
  // differs (a value between halves, out of their range, a NaN's payload)
  // leaves the whole matrix as it was.
  constexpr long kSlice = 1 << 14;
  parallelSlices(static_cast<long>(count), kSlice, [&](long begin, long end) {
    if (!exact.load(std::memory_order_relaxed)) return;
    const auto first = static_cast<size_t>(begin);
    const auto length = static_cast<size_t>(end - begin);
    thread_local std::vector<float> widened;
    widened.resize(length);
    narrowToHalves(values + first, length, halves.data() + first);
    widenHalves(TensorType::F16, halves.data() + first, length, widened.data());
    if (std::memcmp(widened.data(), values + first, length * sizeof(float)) != 0)
      exact.store(false, std::memory_order_relaxed);
  });
  if (!exact.load()) return std::nullopt;
  return halves;
}

WeightMatrix halvesWhereExact(WeightMatrix matrix) {
  if (matrix.isHalf() || matrix.empty()) return matrix;
  std::optional<HalfWeights> halves = exactHalves(matrix.floatData(), matrix.size());
  if (!halves) return matrix;
  return WeightMatrix(TensorType::F16, std::move(*halves));
}

WeightMatrix roundedToHalves(WeightMatrix matrix) {
  if (matrix.isHalf() || matrix.empty()) return matrix;
  const float* values = matrix.floatData();
  HalfWeights halves(matrix.size());
  std::atomic<bool> inRange = true;
  constexpr long kSlice = 1 << 16;
  parallelSlices(static_cast<long>(matrix.size()), kSlice, [&](long begin, long end) {
    const auto first = static_cast<size_t>(begin);
    const auto length = static_cast<size_t>(end - begin);
    narrowToHalves(values + first, length, halves.data() + first);
    // A half of all exponent bits is an infinity or a NaN: one that came
    // from a finite value means the value was out of range.
    for (size_t i = first; i < first + length; ++i)
      if ((halves[i] & 0x7c00u) == 0x7c00u && std::isfinite(values[i])) inRange.store(false, std::memory_order_relaxed);
  });
  if (!inRange.load()) return matrix;
  return WeightMatrix(TensorType::F16, std::move(halves));
}

void WeightMatrix::widen(size_t first, size_t count, float* out) const {
  if (isHalf())
    widenHalves(type, halfData() + first, count, out);
  else
    std::copy_n(floatData() + first, count, out);
}

WeightMatrix WeightMatrix::stacked(const std::vector<const WeightMatrix*>& parts) {
  size_t total = 0;
  bool oneType = true;
  for (const WeightMatrix* part : parts) {
    total += part->size();
    oneType = oneType && part->type == parts.front()->type;
  }
  const bool halfResult = oneType && !parts.empty() && parts.front()->isHalf();
  WeightMatrix result;
  if (halfResult)
    result = WeightMatrix(parts.front()->type, HalfWeights(total));
  else
    result = WeightMatrix(Weights(total));
  // A part at a time, each cut into slices the pool copies at once.
  constexpr long kSlice = 1 << 18;
  size_t offset = 0;
  for (const WeightMatrix* part : parts) {
    const WeightMatrix& from = *part;
    parallelSlices(static_cast<long>(from.size()), kSlice, [&](long begin, long end) {
      const auto first = static_cast<size_t>(begin);
      const auto count = static_cast<size_t>(end - begin);
      if (halfResult)
        std::memcpy(result.halves.data() + offset + first, from.halfData() + first, count * sizeof(uint16_t));
      else
        from.widen(first, count, result.floats.data() + offset + first);
    });
    offset += from.size();
  }
  return result;
}

void WeightMatrix::append(const WeightMatrix& more) {
  if (empty()) {
    *this = more;
    return;
  }
  const WeightMatrix self = std::move(*this);
  *this = stacked({&self, &more});
}

}  // namespace brevio::engine
