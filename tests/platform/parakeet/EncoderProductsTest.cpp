// The encoder's tiled products, its products on one worker and a decoding
// step's thin ones against a plain product, over shapes whose tiles come out
// ragged, and the grids the tiled ones are cut into.
#include "platform/speech/parakeet/Activations.h"
#include "platform/speech/parakeet/EncoderProducts.h"
#include "platform/speech/parakeet/ThinProducts.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/engine/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace brevio::parakeet {
namespace {

struct Shape {
  int rows, in, out;
  bool bias;
};

engine::Linear randomLayer(const Shape& shape, std::mt19937& random) {
  std::normal_distribution<float> normal(0.0f, 1.0f);
  engine::Linear layer;
  layer.in = shape.in;
  layer.out = shape.out;
  engine::Weights weights(static_cast<size_t>(shape.in) * shape.out);
  for (float& w : weights) w = normal(random) / std::sqrt(static_cast<float>(shape.in));
  layer.weight = engine::WeightMatrix(std::move(weights));
  if (shape.bias) {
    layer.bias.resize(static_cast<size_t>(shape.out));
    for (float& b : layer.bias) b = normal(random);
  }
  return layer;
}

// x · weightᵀ + bias in double, row by row.
std::vector<double> plainProduct(const std::vector<float>& x, const Shape& shape, const engine::Linear& layer) {
  std::vector<double> out(static_cast<size_t>(shape.rows) * shape.out);
  for (int r = 0; r < shape.rows; ++r)
    for (int o = 0; o < shape.out; ++o) {
      double sum = shape.bias ? layer.bias[static_cast<size_t>(o)] : 0.0;
      for (int k = 0; k < shape.in; ++k)
        sum += static_cast<double>(x[static_cast<size_t>(r) * shape.in + k]) *
               layer.weight.floats[static_cast<size_t>(o) * shape.in + k];
      out[static_cast<size_t>(r) * shape.out + o] = sum;
    }
  return out;
}

double swishOf(double v) { return v / (1.0 + std::exp(-v)); }

// A random layer of `shape`, its input and their product in double.
struct RandomProduct {
  engine::Linear layer;
  std::vector<float> x;
  std::vector<double> expected;
};

std::vector<float> randomValues(size_t count, std::mt19937& random) {
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> values(count);
  for (float& v : values) v = normal(random);
  return values;
}

RandomProduct randomProduct(const Shape& shape, std::mt19937& random) {
  RandomProduct product{randomLayer(shape, random), randomValues(static_cast<size_t>(shape.rows) * shape.in, random), {}};
  product.expected = plainProduct(product.x, shape, product.layer);
  return product;
}

double tolerance(double expected) { return 1e-4 * (1 + std::fabs(expected)); }

TEST(EncoderProducts, TiledProductsMatchAPlainProduct) {
  const Shape shapes[] = {{63, 64, 1024, true}, {37, 33, 100, false}, {750, 48, 200, true},
                          {33, 16, 17, true},   {125, 40, 96, false}, {8, 24, 40, true}};
  std::mt19937 random(5);
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(testing::Message() << shape.rows << " × " << shape.in << " → " << shape.out);
    const auto [layer, x, expected] = randomProduct(shape, random);

    std::vector<float> plain, swished, relued;
    encoderLinear(x.data(), shape.rows, layer, plain);
    encoderLinear(x.data(), shape.rows, layer, swished, Gate::swish);
    encoderLinear(x.data(), shape.rows, layer, relued, Gate::relu);
    std::vector<float> residual = randomValues(expected.size(), random);
    const std::vector<float> before = residual;
    encoderLinearAdd(x.data(), shape.rows, layer, residual);
    // A band's product on one worker, as the subsampling runs it.
    std::vector<float> onThisThread(expected.size());
    encoderLinearOnThisThread(x.data(), shape.rows, layer, onThisThread.data(), Gate::relu);

    ASSERT_EQ(plain.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_NEAR(plain[i], expected[i], tolerance(expected[i])) << "at " << i;
      ASSERT_NEAR(swished[i], swishOf(expected[i]), tolerance(expected[i])) << "at " << i;
      ASSERT_NEAR(relued[i], std::max(0.0, expected[i]), tolerance(expected[i])) << "at " << i;
      ASSERT_NEAR(residual[i], before[i] + expected[i], tolerance(expected[i])) << "at " << i;
      ASSERT_NEAR(onThisThread[i], std::max(0.0, expected[i]), tolerance(expected[i])) << "at " << i;
    }
  }
}

// The layer's weights rounded to halves, and a layer of their widened values.
struct HalvesAndWidened {
  engine::Linear halves;
  engine::Linear widened;
};

HalvesAndWidened halvesAndWidened(engine::Linear layer) {
  HalvesAndWidened both{layer, layer};
  both.halves.weight = engine::roundedToHalves(std::move(layer.weight));
  EXPECT_TRUE(both.halves.weight.isHalf());
  engine::Weights widened(both.halves.weight.size());
  both.halves.weight.widen(0, widened.size(), widened.data());
  both.widened.weight = engine::WeightMatrix(std::move(widened));
  return both;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The fp32 path holds the encoder's weights as halves and widens a band of
// a tile at a time: its products are, bit for bit, those over the widened
// values, on tiles of one band and of several, at every size of the pool.
TEST(EncoderProducts, ProductsOverHalvesAreThoseOverTheirWidenedValuesBitForBit) {
  const Shape shapes[] = {{375, 1024, 4096, false}, {100, 4096, 1024, true}, {37, 33, 100, false}, {63, 64, 1024, true}};
  std::mt19937 random(7);
  for (const int threads : {1, 4, 15}) {
    engine::applyInferenceThreads(threads);
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(testing::Message() << shape.rows << " × " << shape.in << " → " << shape.out << " on " << threads);
      const auto [halves, widened] = halvesAndWidened(randomLayer(shape, random));
      const std::vector<float> x = randomValues(static_cast<size_t>(shape.rows) * shape.in, random);
      const std::vector<float> residual = randomValues(static_cast<size_t>(shape.rows) * shape.out, random);
      std::vector<float> ours, expected;
      encoderLinear(x.data(), shape.rows, halves, ours, Gate::swish);
      encoderLinear(x.data(), shape.rows, widened, expected, Gate::swish);
      EXPECT_TRUE(sameBits(ours, expected)) << "encoderLinear";
      ours = expected = residual;
      encoderLinearAdd(x.data(), shape.rows, halves, ours);
      encoderLinearAdd(x.data(), shape.rows, widened, expected);
      EXPECT_TRUE(sameBits(ours, expected)) << "encoderLinearAdd";
      ours.assign(residual.size(), 0.0f);
      expected.assign(residual.size(), 0.0f);
      encoderLinearOnThisThread(x.data(), shape.rows, halves, ours.data(), Gate::relu);
      encoderLinearOnThisThread(x.data(), shape.rows, widened, expected.data(), Gate::relu);
      EXPECT_TRUE(sameBits(ours, expected)) << "encoderLinearOnThisThread";
    }
  }
  engine::applyInferenceThreads(engine::inferenceThreadCount(0));
}

TEST(ThinProducts, ADecodingStepsFewRowsMatchAPlainProduct) {
  // Every count of rows a step's look-ahead gives (groups of four and what is
  // left over), widths that end inside a vector, and the decoder's shapes.
  const Shape shapes[] = {{1, 640, 2560, false}, {8, 640, 8198, true}, {1, 13, 7, true},  {3, 21, 100, false},
                          {5, 64, 65, true},     {7, 9, 130, true},    {9, 40, 33, false}};
  std::mt19937 random(11);
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(testing::Message() << shape.rows << " × " << shape.in << " → " << shape.out);
    const auto [layer, x, expected] = randomProduct(shape, random);
    std::vector<float> out(expected.size(), std::numeric_limits<float>::quiet_NaN());
    thinLinear(x.data(), shape.rows, layer, out.data());
    std::vector<float> residual = randomValues(expected.size(), random);
    const std::vector<float> before = residual;
    thinLinear(x.data(), shape.rows, layer, residual.data(), ThinOutput::accumulate);
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_NEAR(out[i], expected[i], tolerance(expected[i])) << "at " << i;
      ASSERT_NEAR(residual[i], before[i] + expected[i], tolerance(expected[i])) << "at " << i;
    }
  }
}

TEST(EncoderProducts, GridsKeepEveryWorkerToOneRound) {
  struct Case {
    int rows, columns, threads;
  };
  // The encoder's shapes for a 5 s take and a minute, the subsampling's,
  // and a pool that does not divide them evenly.
  const Case cases[] = {{63, 1024, 15},  {63, 4096, 15},  {750, 4096, 15}, {750, 3072, 15},
                        {750, 2048, 15}, {1499, 1024, 15}, {16000, 256, 15}, {750, 1024, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " × " << c.columns << " on " << c.threads);
    const ProductGrid grid = productGrid(c.rows, c.columns, c.threads);
    EXPECT_GE(grid.rowBlocks, 1);
    EXPECT_GE(grid.columnBlocks, 1);
    EXPECT_LE(grid.rowBlocks * grid.columnBlocks, c.threads);
    EXPECT_GE(grid.rowBlocks * grid.columnBlocks, c.threads * 3 / 4);
  }
  // A short take packs each weight once: one band of rows.
  EXPECT_EQ(productGrid(63, 4096, 15).rowBlocks, 1);
}

TEST(EncoderProducts, GatesMatchTheirDefinitions) {
  std::vector<float> values;
  for (double v = -90.0; v <= 90.0; v += 0.37) values.push_back(static_cast<float>(v));
  std::vector<float> swished = values;
  swishInPlace(swished.data(), static_cast<long>(swished.size()));
  std::vector<float> doubled(values.size() * 2);
  for (size_t i = 0; i < values.size(); ++i) {
    doubled[i] = 1.5f;
    doubled[values.size() + i] = values[i];
  }
  std::vector<float> gated(values.size());
  gatedLinearUnit(doubled.data(), static_cast<int>(values.size()), gated.data());
  for (size_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    const double sigmoid = 1.0 / (1.0 + std::exp(-v));
    EXPECT_NEAR(swished[i], v * sigmoid, 1e-6 * (1 + std::fabs(v * sigmoid))) << v;
    EXPECT_NEAR(gated[i], 1.5 * sigmoid, 1e-6 * 1.5 * sigmoid + 1e-30) << v;
  }
  std::vector<float> row = {1.0f, 2.0f, 3.0f, -1000.0f, 3.0f};
  softmaxInPlace(row.data(), static_cast<int>(row.size()));
  const double sum = std::exp(-2.0) + std::exp(-1.0) + 1.0 + 1.0;
  EXPECT_NEAR(row[0], std::exp(-2.0) / sum, 1e-7);
  EXPECT_NEAR(row[2], 1.0 / sum, 1e-7);
  EXPECT_LT(row[3], 1e-30f);
}

}  // namespace
}  // namespace brevio::parakeet
