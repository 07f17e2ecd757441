#pragma once

#include <cstdint>

namespace brevio::engine {

// Converts IEEE half and bfloat16 values to float, and float to half
// (rounding to nearest).
float halfToFloat(uint16_t half);
float bfloat16ToFloat(uint16_t value);
uint16_t floatToHalf(float value);

}  // namespace brevio::engine
