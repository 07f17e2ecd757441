// The largest of a row of values, as a softmax shifts its scores by it, bit
// for bit what std::max over sixteen lanes keeps, also where values are
// equal zeros of either sign or NaN, on every length.
#include "platform/speech/engine/LargestValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace brevio::engine {
namespace {

float inLanes(const std::vector<float>& values) {
  float lanes[16];
  std::fill(lanes, lanes + 16, -std::numeric_limits<float>::infinity());
  size_t c = 0;
  for (; c + 16 <= values.size(); c += 16)
    for (size_t j = 0; j < 16; ++j) lanes[j] = std::max(lanes[j], values[c + j]);
  for (; c < values.size(); ++c) lanes[0] = std::max(lanes[0], values[c]);
  return *std::max_element(lanes, lanes + 16);
}

TEST(LargestValue, KeepsWhatStdMaxOverLanesKeeps) {
  std::mt19937 random(11);
  std::normal_distribution<float> normal(0.0f, 10.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float specials[] = {0.0f, -0.0f, nan, -nan, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1e-40f};
  for (const int count : {0, 1, 15, 16, 17, 31, 32, 100, 1500}) {
    for (int trial = 0; trial < 50; ++trial) {
      std::vector<float> values(static_cast<size_t>(count));
      for (float& value : values) value = normal(random);
      // Every other trial seeds special values at random places.
      if (trial % 2 == 1)
        for (int k = 0; k < 1 + count / 8; ++k)
          if (count > 0) values[random() % static_cast<size_t>(count)] = specials[random() % std::size(specials)];
      const float expected = inLanes(values), got = largestOf(values.data(), count);
      ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected))
          << count << " values, trial " << trial << ": " << got << " against " << expected;
    }
  }
  EXPECT_EQ(largestOf(nullptr, 0), -std::numeric_limits<float>::infinity());
}

}  // namespace
}  // namespace brevio::engine
