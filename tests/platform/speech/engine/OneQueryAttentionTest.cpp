// One query's attention products against their definition, over rows that
// sit apart in memory as a decoded token's keys and values do.
#include "platform/speech/engine/OneQueryAttention.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace brevio::engine {
namespace {

std::vector<float> filled(size_t count, int seed) {
  std::vector<float> values(count);
  for (size_t i = 0; i < count; ++i) values[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i) + seed));
  return values;
}

struct Shape {
  int keys, width, stride;
};

// 64 wide as every Whisper head, wider, and widths that leave a tail past
// the vector lanes.
const Shape kShapes[] = {{1, 64, 64}, {37, 64, 1024}, {5, 128, 200}, {9, 24, 24}, {3, 5, 11}};

TEST(OneQueryAttention, ScoresAreTheScaledDotProductsOfEachKeyRow) {
  for (const Shape& s : kShapes) {
    const std::vector<float> q = filled(static_cast<size_t>(s.width), 1);
    const std::vector<float> k = filled(static_cast<size_t>(s.keys) * s.stride, 2);
    std::vector<float> scores(static_cast<size_t>(s.keys));
    oneQueryScores(q.data(), k.data(), s.stride, s.keys, s.width, 0.125f, scores.data());
    for (int j = 0; j < s.keys; ++j) {
      double expected = 0;
      for (int c = 0; c < s.width; ++c) expected += static_cast<double>(q[c]) * k[static_cast<size_t>(j) * s.stride + c];
      EXPECT_NEAR(scores[static_cast<size_t>(j)], 0.125 * expected, 1e-5) << "key " << j << " of width " << s.width;
    }
  }
}

TEST(OneQueryAttention, WeightedRowSumAddsEachValueRowByItsWeight) {
  for (const Shape& s : kShapes) {
    const std::vector<float> weights = filled(static_cast<size_t>(s.keys), 3);
    const std::vector<float> v = filled(static_cast<size_t>(s.keys) * s.stride, 4);
    std::vector<float> out(static_cast<size_t>(s.width), -7.0f);
    weightedRowSum(weights.data(), v.data(), s.stride, s.keys, s.width, out.data());
    for (int c = 0; c < s.width; ++c) {
      double expected = 0;
      for (int j = 0; j < s.keys; ++j) expected += static_cast<double>(weights[j]) * v[static_cast<size_t>(j) * s.stride + c];
      EXPECT_NEAR(out[static_cast<size_t>(c)], expected, 1e-5) << "column " << c << " of width " << s.width;
    }
  }
}

}  // namespace
}  // namespace brevio::engine
