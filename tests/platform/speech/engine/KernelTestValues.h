#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace brevio::engine {

// `count` values drawn from a normal distribution around zero.
inline std::vector<float> normalValues(size_t count, std::mt19937& random, float spread = 1.0f) {
  std::normal_distribution<float> normal(0.0f, spread);
  std::vector<float> values(count);
  for (float& value : values) value = normal(random);
  return values;
}

// `value` as bfloat16, its low mantissa bits cut off.
inline uint16_t toBfloat16(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return static_cast<uint16_t>(bits >> 16);
}

}  // namespace brevio::engine
