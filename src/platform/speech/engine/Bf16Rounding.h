#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace brevio::engine {

// bf16 of each value, rounded to nearest even as the processors' own
// conversion rounds: NaN kept (quiet, of its sign), denormals taken as zero
// of their sign. The inputs of a bf16 product.
void roundToBf16(const float* values, size_t count, uint16_t* out);
// bf16 of each value times `scale` (the product rounded to fp32 first, as
// a separate multiply would), in one pass: a softmax's weights.
void roundScaledToBf16(const float* values, size_t count, float scale, uint16_t* out);

inline float bf16ToFloat(uint16_t value) { return std::bit_cast<float>(static_cast<uint32_t>(value) << 16); }

}  // namespace brevio::engine
