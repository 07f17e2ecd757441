// Products over 16-bit weights laid out in panels, against their definition
// in double: every row and column asked for is written, nothing beside
// them, at depths over several passes and at panels the layer only partly
// fills; and a layer that holds them gives what its published layout gives.
// They run on every processor that can run their kernels, also where the
// engine takes the matrix library's instead (AVX-512).
#include "platform/speech/engine/HalfFloats.h"
#include "platform/speech/engine/KernelTestValues.h"
#include "platform/speech/engine/PanelledWeights.h"
#include "platform/speech/engine/TransformerKernels.h"
#include "platform/speech/engine/WorkerPool.h"
#include "support/MatrixPathsUnderTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace brevio::engine {
namespace {

WeightMatrix weightsOf(TensorType type, const std::vector<float>& values) {
  HalfWeights halves(values.size());
  for (size_t i = 0; i < values.size(); ++i)
    halves[i] = type == TensorType::BF16 ? toBfloat16(values[i]) : floatToHalf(values[i]);
  return WeightMatrix(type, std::move(halves));
}

// What weight[column][k] counts as: its 16-bit value.
double valueAt(const WeightMatrix& weight, size_t index) {
  const uint16_t bits = weight.halfData()[index];
  return weight.type == TensorType::BF16 ? bfloat16ToFloat(bits) : halfToFloat(bits);
}

struct Product {
  TensorType type;
  int rows, in, out, column0, column1;
  bool accumulate;
};

constexpr float kUntouched = 12345.0f;

TEST(PanelledWeights, ProductsMatchTheirDefinitionAndWriteOnlyWhatIsAsked) {
  ASSERT_TRUE(canRunPanelProducts()) << "the panel kernels need AVX2 with FMA and F16C";
  std::mt19937 random(5);
  // Rows of one, under, at and past the kernel's six and the row block's
  // 48; depths of one pass and of three uneven ones; a layer of a whole
  // panel and one ending in part of one; columns from the second panel on.
  const Product products[] = {
      {TensorType::F16, 1, 7, 16, 0, 16, false},       {TensorType::F16, 5, 1280, 40, 0, 40, false},
      {TensorType::F16, 6, 2600, 40, 16, 40, true},    {TensorType::F16, 13, 96, 40, 16, 32, false},
      {TensorType::F16, 50, 333, 72, 0, 72, true},     {TensorType::BF16, 7, 2600, 40, 0, 40, false},
      {TensorType::BF16, 50, 96, 24, 16, 24, true},
  };
  for (const Product& p : products) {
    SCOPED_TRACE(testing::Message() << (p.type == TensorType::BF16 ? "bf16 " : "f16 ") << p.rows << "×" << p.in
                                    << " · " << p.in << "×" << p.out << ", columns " << p.column0 << "–" << p.column1
                                    << (p.accumulate ? ", added" : ""));
    const WeightMatrix weight = weightsOf(p.type, normalValues(static_cast<size_t>(p.in) * p.out, random, 0.1f));
    const PanelledWeights panels(weight, p.in, p.out);
    // Inputs and outputs inside wider rows, as an encoder's views are.
    const int xStride = p.in + 3;
    const int outStride = p.out + 5;
    const std::vector<float> x = normalValues(static_cast<size_t>(p.rows + 1) * xStride, random);
    std::vector<float> out(static_cast<size_t>(p.rows + 1) * outStride, kUntouched);
    const std::vector<float> before = p.accumulate ? normalValues(out.size(), random) : out;
    out = before;
    panels.multiply(x.data(), xStride, p.rows, p.column0, p.column1, out.data(), outStride, p.accumulate);
    for (int r = 0; r <= p.rows; ++r) {
      for (int c = 0; c < outStride; ++c) {
        const size_t at = static_cast<size_t>(r) * outStride + c;
        if (r == p.rows || c < p.column0 || c >= p.column1) {
          ASSERT_EQ(out[at], before[at]) << "row " << r << ", column " << c << " lies outside the product";
          continue;
        }
        double exact = p.accumulate ? before[at] : 0.0;
        double magnitude = std::abs(exact);
        for (int k = 0; k < p.in; ++k) {
          const double term = valueAt(weight, static_cast<size_t>(c) * p.in + k) * x[static_cast<size_t>(r) * xStride + k];
          exact += term;
          magnitude += std::abs(term);
        }
        ASSERT_NEAR(out[at], exact, 2e-5 * magnitude + 1e-6) << "row " << r << ", column " << c;
      }
    }
  }
}

class PanelledLayer : public ::testing::Test {
 protected:
  void TearDown() override { setWorkerThreads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))); }
};

// A layer's products (bias, GELU, added onto a residual) split over pools
// of any size, by columns for a few rows and in tiles for many, give, from panels, what its published layout gives on the
// matrix library, to the rounding of sums taken in another order.
TEST_F(PanelledLayer, GivesWhatThePublishedLayoutGivesOnAnyPool) {
  ASSERT_TRUE(canRunPanelProducts()) << "the panel kernels need AVX2 with FMA and F16C";
  const test::PanelProductsTaken panelsTaken;
  ASSERT_TRUE(runsPanelProducts());
  std::mt19937 random(9);
  constexpr int kIn = 200, kOut = 712;
  Linear published;
  published.in = kIn;
  published.out = kOut;
  published.weight = weightsOf(TensorType::F16, normalValues(static_cast<size_t>(kIn) * kOut, random, 0.1f));
  const std::vector<float> bias = normalValues(kOut, random);
  published.bias.assign(bias.begin(), bias.end());
  Linear panelled = published;
  panelled.panels = std::make_shared<const PanelledWeights>(published.weight, kIn, kOut);
  panelled.weight = WeightMatrix();
  for (const int kRows : {9, 301})
  for (const int threads : {1, 7, static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))}) {
    SCOPED_TRACE(testing::Message() << kRows << " rows, " << threads << " threads");
    const std::vector<float> x = normalValues(static_cast<size_t>(kRows) * kIn, random);
    const std::vector<float> residual = normalValues(static_cast<size_t>(kRows) * kOut, random);
    setWorkerThreads(threads);
    for (const Activation activation : {Activation::none, Activation::gelu}) {
      std::vector<float> expected(residual.size()), ours(residual.size(), std::nanf(""));
      linear(RowView{x.data(), kIn}, kRows, published, expected.data(), activation);
      linear(RowView{x.data(), kIn}, kRows, panelled, ours.data(), activation);
      for (size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(ours[i], expected[i], 1e-4) << "element " << i;
    }
    std::vector<float> expected = residual, ours = residual;
    linearAdd(x.data(), kRows, published, expected);
    linearAdd(x.data(), kRows, panelled, ours);
    for (size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(ours[i], expected[i], 1e-4) << "element " << i;
  }
}

}  // namespace
}  // namespace brevio::engine
