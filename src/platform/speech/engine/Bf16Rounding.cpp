#include "platform/speech/engine/Bf16Rounding.h"

#include <bit>

namespace brevio::engine {

// In a file of its own: under ThreadSanitizer code with processor-chosen
// clones stays uninstrumented, and the product's threading around it is not.
__attribute__((target_clones("avx2", "default"))) void roundToBf16(const float* values, size_t count, uint16_t* out) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t bits = std::bit_cast<uint32_t>(values[i]);
    out[i] = static_cast<uint16_t>((bits + 0x7fffu + ((bits >> 16) & 1u)) >> 16);
  }
}

}  // namespace brevio::engine
