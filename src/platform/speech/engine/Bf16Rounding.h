#pragma once

#include <cstddef>
#include <cstdint>

namespace brevio::engine {

// bf16 of each value, rounded to nearest even (as oneDNN's own reorder):
// the inputs of a bf16 product.
void roundToBf16(const float* values, size_t count, uint16_t* out);

}  // namespace brevio::engine
