#include "platform/speech/engine/Bf16Rounding.h"

#include <immintrin.h>

#include <bit>

namespace brevio::engine {

namespace {

// In a file of its own: under ThreadSanitizer code with processor-chosen
// clones stays uninstrumented, and the product's threading around it is not.
// As the processors' own conversion (vcvtneps2bf16) does it, so that a
// product rounds its inputs alike whichever of the two does the rounding:
// a NaN stays a NaN of its sign, made quiet, and a denormal counts as a
// zero of its sign.
inline uint16_t roundOne(float value) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  const bool nan = (bits & 0x7fffffffu) > 0x7f800000u;
  const uint16_t quiet = static_cast<uint16_t>((bits >> 16) | 0x0040u);
  if ((bits & 0x7f800000u) == 0) bits &= 0x80000000u;
  const auto rounded = static_cast<uint16_t>((bits + 0x7fffu + ((bits >> 16) & 1u)) >> 16);
  return nan ? quiet : rounded;
}

__attribute__((target_clones("avx512f", "avx2", "default"))) void roundInSoftware(const float* values, size_t count,
                                                                                  uint16_t* out) {
  for (size_t i = 0; i < count; ++i) out[i] = roundOne(values[i]);
}

__attribute__((target_clones("avx512f", "avx2", "default"))) void roundScaledInSoftware(const float* values,
                                                                                        size_t count, float scale,
                                                                                        uint16_t* out) {
  for (size_t i = 0; i < count; ++i) out[i] = roundOne(values[i] * scale);
}

constexpr size_t kLanes = 16;

// The conversion itself, sixteen lanes at a time: every product's inputs
// pass through here, and the loop above, branching on each value, took
// about a quarter of an encoder pass. Returns how many values it rounded.
__attribute__((target("avx512f,avx512bf16"))) size_t roundOnBf16Units(const float* values, size_t count,
                                                                      uint16_t* out) {
  size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    const __m256bh rounded = _mm512_cvtneps_pbh(_mm512_loadu_ps(values + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), reinterpret_cast<const __m256i&>(rounded));
  }
  return i;
}

__attribute__((target("avx512f,avx512bf16"))) size_t roundScaledOnBf16Units(const float* values, size_t count,
                                                                            float scale, uint16_t* out) {
  const __m512 scales = _mm512_set1_ps(scale);
  size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    const __m256bh rounded = _mm512_cvtneps_pbh(_mm512_mul_ps(_mm512_loadu_ps(values + i), scales));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), reinterpret_cast<const __m256i&>(rounded));
  }
  return i;
}

bool hasBf16Units() {
  static const bool units = __builtin_cpu_supports("avx512bf16");
  return units;
}

}  // namespace

void roundToBf16(const float* values, size_t count, uint16_t* out) {
  const size_t done = hasBf16Units() ? roundOnBf16Units(values, count, out) : 0;
  roundInSoftware(values + done, count - done, out + done);
}

void roundScaledToBf16(const float* values, size_t count, float scale, uint16_t* out) {
  const size_t done = hasBf16Units() ? roundScaledOnBf16Units(values, count, scale, out) : 0;
  roundScaledInSoftware(values + done, count - done, scale, out + done);
}

}  // namespace brevio::engine
