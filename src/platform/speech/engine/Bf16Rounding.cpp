#include "platform/speech/engine/Bf16Rounding.h"

#include <bit>

namespace brevio::engine {

// In a file of its own: under ThreadSanitizer code with processor-chosen
// clones stays uninstrumented, and the product's threading around it is not.
// As the processors' own conversion (vcvtneps2bf16) does it, so that a
// product rounds its inputs alike whichever of the two does the rounding:
// a NaN stays a NaN of its sign, made quiet, and a denormal counts as a
// zero of its sign.
__attribute__((target_clones("avx512f", "avx2", "default"))) void roundToBf16(const float* values, size_t count, uint16_t* out) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t bits = std::bit_cast<uint32_t>(values[i]);
    const bool nan = (bits & 0x7fffffffu) > 0x7f800000u;
    const uint16_t quiet = static_cast<uint16_t>((bits >> 16) | 0x0040u);
    if ((bits & 0x7f800000u) == 0) bits &= 0x80000000u;
    const auto rounded = static_cast<uint16_t>((bits + 0x7fffu + ((bits >> 16) & 1u)) >> 16);
    out[i] = nan ? quiet : rounded;
  }
}

}  // namespace brevio::engine
