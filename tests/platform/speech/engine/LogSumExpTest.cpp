// The vocabulary-wide log-sum-exp against its definition in double, with
// the suppressed (−∞) logits decoding leaves behind.
#include "platform/speech/engine/TransformerKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace brevio::engine {
namespace {

constexpr float kMinusInfinity = -std::numeric_limits<float>::infinity();

double reference(const std::vector<float>& values) {
  double sum = 0;
  for (float value : values) sum += std::exp(static_cast<double>(value));
  return std::log(sum);
}

TEST(LogSumExp, MatchesItsDefinitionOverAVocabularyWithSuppressedTokens) {
  for (const int count : {1, 7, 16, 51865}) {
    std::vector<float> logits(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) logits[static_cast<size_t>(i)] = static_cast<float>(20 * std::sin(0.01 * i) - 3);
    for (int i = 1; i < count; i += 3) logits[static_cast<size_t>(i)] = kMinusInfinity;
    EXPECT_NEAR(logSumExp(logits.data(), count), reference(logits), 1e-5) << count << " logits";
  }
}

TEST(LogSumExp, IsMinusInfinityWhenNothingIsLeft) {
  const std::vector<float> suppressed(40, kMinusInfinity);
  EXPECT_EQ(logSumExp(suppressed.data(), 40), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(logSumExp(suppressed.data(), 0), -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace brevio::engine
