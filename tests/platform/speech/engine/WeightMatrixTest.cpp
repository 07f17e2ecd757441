// 16-bit weights multiply exactly as their widened f32 values would, on
// both product paths (the decoder's thin one and the encoder's wide one).
#include "platform/speech/engine/HalfFloats.h"
#include "platform/speech/engine/KernelTestValues.h"
#include "platform/speech/engine/TransformerKernels.h"
#include "platform/speech/engine/WeightMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace brevio::engine {
namespace {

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

float floatOfBits(uint32_t bits) {
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Random halves widened to f32, with the values that test a conversion's
// edges among them: zeros of both signs, the smallest and largest
// subnormal, the largest finite half and the infinities.
std::vector<float> valuesOfHalves(size_t count, std::mt19937& random) {
  std::normal_distribution<float> normal(0.0f, 0.3f);
  std::vector<float> values(count);
  for (float& value : values) value = halfToFloat(floatToHalf(normal(random)));
  const std::vector<float> edges = {0.0f, -0.0f, floatOfBits(0x33800000u) /* 2⁻²⁴ */, halfToFloat(0x03ffu),
                                    65504.0f, -65504.0f, std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity()};
  for (size_t i = 0; i < edges.size() && i < count; ++i) values[(i * 7919) % count] = edges[i];
  return values;
}

bool sameBits(const float* a, const float* b, size_t count) { return std::memcmp(a, b, count * sizeof(float)) == 0; }

TEST(ExactHalves, HalvesWidenBackToTheSameF32Values) {
  std::mt19937 random(11);
  // One value, a vector's tail, and several of the check's slices with a tail.
  for (size_t count : {size_t{1}, size_t{13}, size_t{100003}}) {
    const std::vector<float> values = valuesOfHalves(count, random);
    const std::optional<HalfWeights> halves = exactHalves(values.data(), count);
    ASSERT_TRUE(halves.has_value()) << count;
    std::vector<float> widened(count);
    widenHalves(TensorType::F16, halves->data(), count, widened.data());
    EXPECT_TRUE(sameBits(widened.data(), values.data(), count)) << count;
    const WeightMatrix held = halvesWhereExact(WeightMatrix(Weights(values.begin(), values.end())));
    ASSERT_EQ(held.type, TensorType::F16) << count;
    held.widen(0, count, widened.data());
    EXPECT_TRUE(sameBits(widened.data(), values.data(), count)) << count;
  }
}

TEST(ExactHalves, OneValueThatIsNoHalfKeepsTheMatrixF32) {
  struct Case {
    const char* what;
    float value;
  };
  const Case cases[] = {
      {"between two halves", 1.0f + 1.0f / 4096},
      {"halfway between two halves", 1.0f + 1.0f / 2048},
      {"below the smallest subnormal half", 1e-9f},
      {"halfway to the smallest subnormal", floatOfBits(0x33000000u)},
      {"past the largest half", 65520.0f},
      {"an f32 subnormal", floatOfBits(0x00000001u)},
      {"a NaN whose payload a half cannot hold", floatOfBits(0x7fc00001u)},
  };
  std::mt19937 random(3);
  const size_t count = 40000;
  for (const Case& c : cases) {
    for (size_t at : {size_t{0}, count / 2, count - 1}) {
      std::vector<float> values = valuesOfHalves(count, random);
      values[at] = c.value;
      EXPECT_FALSE(exactHalves(values.data(), count).has_value()) << c.what << " at " << at;
      const WeightMatrix kept = halvesWhereExact(WeightMatrix(Weights(values.begin(), values.end())));
      ASSERT_EQ(kept.type, TensorType::F32) << c.what << " at " << at;
      ASSERT_EQ(kept.size(), count);
      EXPECT_TRUE(sameBits(kept.floatData(), values.data(), count)) << c.what << " at " << at;
    }
  }
}

// f32 weights held as halves take each value's nearest half (ties to the
// even one), across the slices they are narrowed in; one value past the
// halves' range, which would become an infinity, keeps the matrix f32.
TEST(RoundedToHalves, EachValueBecomesItsNearestHalfAndOneOutOfRangeKeepsTheMatrixF32) {
  struct Case {
    float value;
    float rounded;
  };
  const Case cases[] = {
      {1.0f + 1.0f / 4096, 1.0f},                    // nearer the lower half
      {1.0f + 3.0f / 4096, 1.0f + 1.0f / 1024},      // nearer the upper half
      {1.0f + 1.0f / 2048, 1.0f},                    // a tie goes to the even half
      {1.0f + 3.0f / 2048, 1.0f + 2.0f / 1024},      // and so here upwards
      {-45.338772f, -45.34375f},                     // about the largest of the published encoder's
      {1e-9f, 0.0f},                                 // below the smallest subnormal half
      {65504.0f, 65504.0f},                          // the largest half
  };
  const size_t count = 200003;
  std::vector<float> values(count);
  for (size_t i = 0; i < count; ++i) values[i] = cases[i % std::size(cases)].value;
  const WeightMatrix held = roundedToHalves(WeightMatrix(Weights(values.begin(), values.end())));
  ASSERT_EQ(held.type, TensorType::F16);
  ASSERT_EQ(held.size(), count);
  std::vector<float> widened(count);
  held.widen(0, count, widened.data());
  for (size_t i = 0; i < count; ++i)
    ASSERT_EQ(widened[i], cases[i % std::size(cases)].rounded) << "at " << i << ": " << values[i];

  for (size_t at : {size_t{0}, count / 2, count - 1}) {
    std::vector<float> beyond = values;
    beyond[at] = -65520.0f;
    const WeightMatrix kept = roundedToHalves(WeightMatrix(Weights(beyond.begin(), beyond.end())));
    ASSERT_EQ(kept.type, TensorType::F32) << "at " << at;
    EXPECT_TRUE(sameBits(kept.floatData(), beyond.data(), count)) << "at " << at;
  }
}

TEST(ExactHalves, ProductsOfHeldHalvesMatchTheF32Products) {
  std::mt19937 random(17);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  // Odd sizes leave tails past the vector width, the four-way unrolled
  // loop and the thin product's column runs; 1031 outputs split unevenly
  // over the workers.
  for (const auto& [in, out] : {std::pair{1, 1}, std::pair{7, 13}, std::pair{64, 9}, std::pair{513, 31},
                                std::pair{512, 1031}, std::pair{2048, 77}}) {
    Linear f32;
    f32.in = in;
    f32.out = out;
    const std::vector<float> values = valuesOfHalves(static_cast<size_t>(in) * out, random);
    f32.weight = WeightMatrix(Weights(values.begin(), values.end()));
    f32.bias.resize(static_cast<size_t>(out));
    for (float& value : f32.bias) value = normal(random);
    // The largest edge values would swamp every sum they enter.
    for (float& value : f32.weight.floats)
      if (std::fabs(value) > 8.0f) value = 2.0f;
    Linear held = f32;
    held.weight = halvesWhereExact(f32.weight);
    ASSERT_TRUE(held.weight.isHalf());
    for (int rows : {1, 2, 5, 31, 32, 47}) {
      std::vector<float> x(static_cast<size_t>(rows) * in);
      for (float& value : x) value = normal(random);
      std::vector<float> ours, expected;
      linear(x.data(), rows, held, ours);
      linear(x.data(), rows, f32, expected);
      EXPECT_LT(largestDifference(ours, expected), 1e-4) << in << "x" << out << ", rows " << rows;
      std::vector<float> residual(static_cast<size_t>(rows) * out, -0.25f);
      std::vector<float> expectedResidual = residual;
      linearAdd(x.data(), rows, held, residual);
      linearAdd(x.data(), rows, f32, expectedResidual);
      EXPECT_LT(largestDifference(residual, expectedResidual), 1e-4)
          << in << "x" << out << ", rows " << rows;
    }
  }
}

}  // namespace
}  // namespace brevio::engine
