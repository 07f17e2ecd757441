// A decoded token's thin products and its one query's attention, split over
// the pool in even shares, against their definitions in double: every output
// column and every head is covered whatever the pool's size, and the runs of
// keys one head is split into add up to a single softmax.
#include "platform/speech/engine/HalfFloats.h"
#include "platform/speech/engine/KernelTestValues.h"
#include "platform/speech/engine/TransformerKernels.h"
#include "platform/speech/engine/WorkerPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace brevio::engine {
namespace {

// Pools of one thread, of a count no head or column count divides, and the machine's.
std::vector<int> poolSizes() { return {1, 7, static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))}; }

class DecodedTokenKernels : public ::testing::Test {
 protected:
  void TearDown() override { setWorkerThreads(poolSizes().back()); }
};

TEST_F(DecodedTokenKernels, ThinProductsWriteEveryColumnOnAnyPool) {
  std::mt19937 random(11);
  // Column counts past the split's runs of eight, fewer columns than
  // threads, and a product large enough for several pieces per thread.
  for (const auto& [in, out] : {std::pair{64, 1283}, std::pair{96, 5}, std::pair{512, 6001}}) {
    Linear layer;
    layer.in = in;
    layer.out = out;
    HalfWeights halves(static_cast<size_t>(in) * out);
    const std::vector<float> published = normalValues(halves.size(), random, 0.2f);
    for (size_t i = 0; i < halves.size(); ++i) halves[i] = floatToHalf(published[i]);
    layer.weight = WeightMatrix(TensorType::F16, std::move(halves));
    const std::vector<float> bias = normalValues(static_cast<size_t>(out), random);
    layer.bias.assign(bias.begin(), bias.end());
    const std::vector<float> x = normalValues(static_cast<size_t>(in), random);
    std::vector<double> expected(static_cast<size_t>(out));
    for (int o = 0; o < out; ++o) {
      double sum = layer.bias[static_cast<size_t>(o)];
      for (int k = 0; k < in; ++k)
        sum += static_cast<double>(halfToFloat(layer.weight.halfData()[static_cast<size_t>(o) * in + k])) * x[static_cast<size_t>(k)];
      expected[static_cast<size_t>(o)] = sum;
    }
    for (const int threads : poolSizes()) {
      setWorkerThreads(threads);
      // Filled with NaN first: a column the split left out stays NaN.
      std::vector<float> ours(static_cast<size_t>(out), std::nanf(""));
      linear(RowView{x.data(), in}, 1, layer, ours.data());
      std::vector<float> residual(static_cast<size_t>(out), 0.5f);
      linearAdd(x.data(), 1, layer, residual);
      for (int o = 0; o < out; ++o) {
        ASSERT_NEAR(ours[static_cast<size_t>(o)], expected[static_cast<size_t>(o)], 1e-3)
            << "column " << o << " of " << out << " on " << threads << " threads";
        ASSERT_NEAR(residual[static_cast<size_t>(o)], expected[static_cast<size_t>(o)] + 0.5, 1e-3)
            << "column " << o << " of " << out << " on " << threads << " threads";
      }
    }
  }
}

// A text of a few dozen tokens (a window's words being timed, a prompt) is
// too few rows for tiles of whole column blocks to reach every worker: the
// columns are cut narrower, and every one is still written once.
TEST_F(DecodedTokenKernels, WideProductsOfFewRowsWriteEveryColumnOnAnyPool) {
  std::mt19937 random(13);
  for (const bool halvesHeld : {true, false}) {
    for (const auto& [in, out] : {std::pair{64, 5}, std::pair{96, 203}, std::pair{128, 512}, std::pair{64, 2048}}) {
      Linear layer;
      layer.in = in;
      layer.out = out;
      const std::vector<float> published = normalValues(static_cast<size_t>(in) * out, random, 0.2f);
      HalfWeights halves(published.size());
      for (size_t i = 0; i < halves.size(); ++i) halves[i] = floatToHalf(published[i]);
      std::vector<float> values(published.size());
      for (size_t i = 0; i < values.size(); ++i) values[i] = halfToFloat(halves[i]);
      layer.weight = halvesHeld ? WeightMatrix(TensorType::F16, std::move(halves))
                                : WeightMatrix(Weights(values.begin(), values.end()));
      for (const int rows : {32, 55, 100}) {
        const std::vector<float> x = normalValues(static_cast<size_t>(rows) * in, random);
        for (const int threads : poolSizes()) {
          setWorkerThreads(threads);
          std::vector<float> ours(static_cast<size_t>(rows) * out, std::nanf(""));
          linear(RowView{x.data(), in}, rows, layer, ours.data());
          for (int r = 0; r < rows; ++r) {
            for (int o = 0; o < out; ++o) {
              double expected = 0;
              for (int k = 0; k < in; ++k)
                expected += static_cast<double>(values[static_cast<size_t>(o) * in + k]) *
                            x[static_cast<size_t>(r) * in + k];
              ASSERT_NEAR(ours[static_cast<size_t>(r) * out + o], expected, 1e-3)
                  << "row " << r << ", column " << o << " of " << rows << " × " << out << " on " << threads
                  << " threads, " << (halvesHeld ? "halves" : "f32");
            }
          }
        }
      }
    }
  }
}

// Softmax attention of one query over `keys` rows, head by head, in double.
struct Reference {
  std::vector<double> out;
  std::vector<std::vector<double>> scores;  // per head, before the softmax
};

Reference referenceAttention(const std::vector<float>& q, const std::vector<float>& k, const std::vector<float>& v,
                             int keys, int heads, int headWidth) {
  const size_t headSize = static_cast<size_t>(keys) * headWidth;
  Reference reference;
  reference.out.assign(static_cast<size_t>(heads) * headWidth, 0.0);
  for (int h = 0; h < heads; ++h) {
    std::vector<double> scores(static_cast<size_t>(keys));
    double largest = -INFINITY;
    for (int j = 0; j < keys; ++j) {
      double dot = 0;
      for (int c = 0; c < headWidth; ++c)
        dot += static_cast<double>(q[static_cast<size_t>(h * headWidth + c)]) * k[h * headSize + static_cast<size_t>(j) * headWidth + c];
      scores[static_cast<size_t>(j)] = dot / std::sqrt(static_cast<double>(headWidth));
      largest = std::max(largest, scores[static_cast<size_t>(j)]);
    }
    double total = 0;
    for (double score : scores) total += std::exp(score - largest);
    for (int j = 0; j < keys; ++j)
      for (int c = 0; c < headWidth; ++c)
        reference.out[static_cast<size_t>(h * headWidth + c)] +=
            std::exp(scores[static_cast<size_t>(j)] - largest) / total * v[h * headSize + static_cast<size_t>(j) * headWidth + c];
    reference.scores.push_back(std::move(scores));
  }
  return reference;
}

TEST_F(DecodedTokenKernels, OneQueryAttentionOverRunsOfKeysIsOneSoftmaxPerHead) {
  std::mt19937 random(5);
  constexpr int kHeadWidth = 64;
  // A 30 s window's keys over 20 and 3 heads, and a short self-attention
  // cache that is not split at all.
  for (const auto& [heads, keys] : {std::pair{20, 1500}, std::pair{3, 1500}, std::pair{4, 9}}) {
    const size_t headSize = static_cast<size_t>(keys) * kHeadWidth;
    const std::vector<float> q = normalValues(static_cast<size_t>(heads) * kHeadWidth, random, 0.5f);
    std::vector<float> k = normalValues(heads * headSize, random);
    std::vector<float> v = normalValues(heads * headSize, random);
    // One key far above the rest in the last run of head 0: the other runs'
    // sums must be scaled down to its largest score, not added as they are.
    for (int c = 0; c < kHeadWidth; ++c) k[static_cast<size_t>(keys - 1) * kHeadWidth + c] = 4 * q[static_cast<size_t>(c)];
    HalfWeights halfKeys(k.size()), halfValues(v.size());
    for (size_t i = 0; i < k.size(); ++i) {
      halfKeys[i] = floatToHalf(k[i]);
      k[i] = halfToFloat(halfKeys[i]);
      halfValues[i] = floatToHalf(v[i]);
      v[i] = halfToFloat(halfValues[i]);
    }
    const Reference reference = referenceAttention(q, k, v, keys, heads, kHeadWidth);
    for (const int threads : poolSizes()) {
      setWorkerThreads(threads);
      std::vector<std::vector<float>> captured(2, std::vector<float>(static_cast<size_t>(keys)));
      const std::vector<HeadCapture> captures = {{0, captured[0].data()}, {heads - 1, captured[1].data()}};
      std::vector<float> fromFloats, fromHalves;
      attention({q.data(), heads * kHeadWidth}, 1, RowView{k.data(), kHeadWidth, headSize},
                RowView{v.data(), kHeadWidth, headSize}, keys, heads, kHeadWidth, -1, fromFloats, captures);
      attention({q.data(), heads * kHeadWidth}, 1, HalfRowView{halfKeys.data(), kHeadWidth, headSize},
                HalfRowView{halfValues.data(), kHeadWidth, headSize}, keys, heads, kHeadWidth, -1, fromHalves);
      for (size_t i = 0; i < reference.out.size(); ++i) {
        ASSERT_NEAR(fromFloats[i], reference.out[i], 1e-4) << heads << " heads, value " << i << ", " << threads << " threads";
        ASSERT_NEAR(fromHalves[i], reference.out[i], 1e-4) << heads << " heads, value " << i << ", " << threads << " threads";
      }
      for (int j = 0; j < keys; ++j) {
        ASSERT_NEAR(captured[0][static_cast<size_t>(j)], reference.scores[0][static_cast<size_t>(j)], 1e-3) << "key " << j;
        ASSERT_NEAR(captured[1][static_cast<size_t>(j)], reference.scores[static_cast<size_t>(heads - 1)][static_cast<size_t>(j)],
                    1e-3)
            << "key " << j;
      }
    }
  }
}

// A causal query sees the keys up to its own position and none after.
TEST_F(DecodedTokenKernels, OneCausalQueryIgnoresTheKeysPastItsPosition) {
  std::mt19937 random(9);
  constexpr int kHeads = 2, kHeadWidth = 64, kKeys = 300, kPosition = 200;
  const std::vector<float> q = normalValues(kHeads * kHeadWidth, random, 0.5f);
  const std::vector<float> k = normalValues(static_cast<size_t>(kKeys) * kHeads * kHeadWidth, random);
  const std::vector<float> v = normalValues(k.size(), random);
  std::vector<float> all, visibleOnly;
  attention({q.data(), kHeads * kHeadWidth}, 1, {k.data(), kHeads * kHeadWidth}, {v.data(), kHeads * kHeadWidth}, kKeys,
            kHeads, kHeadWidth, kPosition, all);
  attention({q.data(), kHeads * kHeadWidth}, 1, {k.data(), kHeads * kHeadWidth}, {v.data(), kHeads * kHeadWidth},
            kPosition + 1, kHeads, kHeadWidth, -1, visibleOnly);
  ASSERT_EQ(all.size(), visibleOnly.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_FLOAT_EQ(all[i], visibleOnly[i]) << i;
}

}  // namespace
}  // namespace brevio::engine
