#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace brevio::engine {

// Largest absolute difference relative to the largest reference magnitude.
inline double relativeError(const std::vector<float>& ours, const std::vector<float>& reference) {
  EXPECT_EQ(ours.size(), reference.size());
  double difference = 0;
  double scale = 0;
  for (size_t i = 0; i < std::min(ours.size(), reference.size()); ++i) {
    difference = std::max(difference, std::abs(static_cast<double>(ours[i]) - reference[i]));
    scale = std::max(scale, std::abs(static_cast<double>(reference[i])));
  }
  return difference / std::max(scale, 1e-12);
}

}  // namespace brevio::engine
