#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

namespace brevio::engine {

// The polynomial's coefficients for e^r, from the highest power down to r²'s
// factor's constant: p = ((((c0·r + c1)·r + c2)·r + c3)·r + c4)·r + c5, and
// e^r ≈ 1 + r + r²·p. The vector kernels take the same ones.
inline constexpr float kExpCoefficients[] = {1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f,
                                             4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f};

// e^x for x ≤ 0 to about one part in 10⁷, in plain arithmetic the compiler
// turns into vector code (the library's expf is a call per value):
// x = n·ln 2 + r with |r| ≤ ln 2 / 2, a polynomial for e^r, 2^n from the
// exponent bits. Results below 2⁻¹²⁶ flush towards zero, as a softmax
// weight that small is nothing. Vectorises only where the including file is
// built at -O3 without trapping float compares.
inline float expOfNonPositive(float x) {
  constexpr float kRoundingShift = 12582912.0f;  // 1.5 · 2²³: adding it rounds to an integer
  x = std::max(x, -87.0f);
  const float shifted = x * 1.44269504088896341f + kRoundingShift;
  const float n = shifted - kRoundingShift;
  const float r = (x - n * 0.693359375f) + n * 2.12194440e-4f;
  float p = kExpCoefficients[0];
  p = p * r + kExpCoefficients[1];
  p = p * r + kExpCoefficients[2];
  p = p * r + kExpCoefficients[3];
  p = p * r + kExpCoefficients[4];
  p = p * r + kExpCoefficients[5];
  p = p * r * r + r + 1.0f;
  const int32_t power = (std::bit_cast<int32_t>(shifted) - std::bit_cast<int32_t>(kRoundingShift) + 127) << 23;
  return p * std::bit_cast<float>(power);
}

}  // namespace brevio::engine
