// 16-bit weights multiply exactly as their widened f32 values would, on
// both product paths (the decoder's thin one and the encoder's wide one).
#include "platform/speech/engine/HalfFloats.h"
#include "platform/speech/engine/TransformerKernels.h"
#include "platform/speech/engine/WeightMatrix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace brevio::engine {
namespace {

uint16_t toBfloat16(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return static_cast<uint16_t>(bits >> 16);
}

WeightMatrix randomHalves(TensorType type, size_t count, std::mt19937& random) {
  std::normal_distribution<float> normal(0.0f, 0.2f);
  HalfWeights halves(count);
  for (uint16_t& value : halves) value = type == TensorType::BF16 ? toBfloat16(normal(random)) : floatToHalf(normal(random));
  return WeightMatrix(type, std::move(halves));
}

double largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  double largest = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) largest = std::max(largest, std::abs(double(a[i]) - b[i]));
  return largest;
}

TEST(WeightMatrix, HalfProductsMatchTheWidenedWeights) {
  std::mt19937 random(5);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (TensorType type : {TensorType::F16, TensorType::BF16}) {
    // 552 inputs: a remainder past the vector width and past one widened
    // block; 75 inputs by 203 outputs: a remainder within the vector width
    // and tiles of uneven width.
    for (const auto& [in, out] : {std::pair{72, 200}, std::pair{552, 200}, std::pair{75, 203}}) {
      Linear half;
      half.in = in;
      half.out = out;
      half.weight = randomHalves(type, static_cast<size_t>(in) * out, random);
      half.bias.resize(out);
      for (float& value : half.bias) value = normal(random);
      Linear wide = half;
      Weights widened(half.weight.size());
      half.weight.widen(0, widened.size(), widened.data());
      wide.weight = WeightMatrix(std::move(widened));
      // 1 to 31 rows take the thin path, 32 and more the wide one.
      for (int rows : {1, 3, 31, 32, 100}) {
        std::vector<float> x(static_cast<size_t>(rows) * in);
        for (float& value : x) value = normal(random);
        std::vector<float> ours, expected;
        linear(x.data(), rows, half, ours, Activation::gelu);
        linear(x.data(), rows, wide, expected, Activation::gelu);
        EXPECT_LT(largestDifference(ours, expected), 1e-4) << "linear, rows " << rows << ", in " << in;
        std::vector<float> residual(static_cast<size_t>(rows) * out, 0.5f);
        std::vector<float> expectedResidual = residual;
        linearAdd(x.data(), rows, half, residual);
        linearAdd(x.data(), rows, wide, expectedResidual);
        EXPECT_LT(largestDifference(residual, expectedResidual), 1e-4) << "linearAdd, rows " << rows << ", in " << in;
      }
    }
  }
}

TEST(WeightMatrix, WidensEachTypeToItsExactValue) {
  const std::vector<float> values = {0.0f, 1.0f, -2.5f, 65504.0f, 0.000061035156f, -0.33325195f, 3.0f, -0.125f,
                                     1.5f, 2.0f, -7.0f, 0.25f, 100.0f, -1000.0f, 0.5f, 8.0f, 9.0f};
  HalfWeights f16, bf16;
  for (float value : values) {
    f16.push_back(floatToHalf(value));
    bf16.push_back(toBfloat16(value));
  }
  std::vector<float> widened(values.size());
  WeightMatrix(TensorType::F16, f16).widen(0, values.size(), widened.data());
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(widened[i], halfToFloat(f16[i])) << i;
  WeightMatrix(TensorType::BF16, bf16).widen(1, values.size() - 1, widened.data());
  for (size_t i = 1; i < values.size(); ++i) EXPECT_EQ(widened[i - 1], bfloat16ToFloat(bf16[i])) << i;
}

TEST(WeightMatrix, StackingKeepsOnePrecisionAndWidensMixedOnes) {
  const WeightMatrix half(TensorType::F16, HalfWeights{floatToHalf(1.5f), floatToHalf(-2.0f)});
  WeightMatrix halves = half;
  halves.append(half);
  EXPECT_EQ(halves.type, TensorType::F16);
  EXPECT_EQ(halves.size(), 4u);
  WeightMatrix mixed(Weights{0.25f});
  mixed.append(half);
  ASSERT_EQ(mixed.type, TensorType::F32);
  EXPECT_EQ(mixed.floats, (Weights{0.25f, 1.5f, -2.0f}));
}

}  // namespace
}  // namespace brevio::engine
