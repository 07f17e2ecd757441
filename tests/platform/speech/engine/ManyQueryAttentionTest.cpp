// Attention of many queries at once, as an encoder attends its positions,
// against its definition in double: queries, keys and values side by side
// in one row per position, key counts that end inside a panel, causal and
// not, and the scores a caller captures.
#include "platform/speech/engine/Bf16Rounding.h"
#include "platform/speech/engine/FusedBf16Attention.h"
#include "platform/speech/engine/StridedProduct.h"
#include "platform/speech/engine/TransformerKernels.h"
#include "platform/speech/engine/WorkerPool.h"
#include "support/MatrixPathsUnderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace brevio::engine {
namespace {

struct Case {
  int queries, keys, heads, headWidth, causalOffset;
};

class ManyQueryAttention : public ::testing::Test {
 protected:
  void TearDown() override {
    leaveFusedBf16AttentionForTesting(false);
    setWorkerThreads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  }
};

TEST_F(ManyQueryAttention, MatchesItsDefinitionOnAnyPool) {
  // Run again on OpenBLAS (AttentionOnOpenBlas.*), as a processor without
  // AVX-512 runs every query over every key.
  if (test::selfAttentionOnOpenBlas()) {
    ASSERT_FALSE(takesStridedProducts());
  }
  std::mt19937 random(3);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  // An encoder's shape cut down (keys a panel and a part), a causal text
  // of queries past their keys' start, and heads whose width is no
  // multiple of sixteen.
  const Case cases[] = {{150, 150, 3, 64, -1}, {301, 301, 2, 64, -1}, {40, 90, 2, 64, 50}, {64, 64, 2, 24, -1}};
  for (const Case& c : cases) {
    const int width = c.heads * c.headWidth;
    const int stride = 3 * width;
    const int rows = std::max(c.queries, c.keys);
    std::vector<float> qkv(static_cast<size_t>(rows) * stride);
    for (float& value : qkv) value = normal(random);
    const RowView q{qkv.data(), stride}, k{qkv.data() + width, stride}, v{qkv.data() + 2 * width, stride};
    // What the first and the last head score for each query, in double.
    std::vector<double> expected(static_cast<size_t>(c.queries) * width);
    std::vector<std::vector<double>> expectedScores(2, std::vector<double>(static_cast<size_t>(c.queries) * c.keys));
    for (int h = 0; h < c.heads; ++h) {
      for (int i = 0; i < c.queries; ++i) {
        const int visible = c.causalOffset >= 0 ? std::min(c.keys, c.causalOffset + i + 1) : c.keys;
        std::vector<double> scores(static_cast<size_t>(c.keys));
        for (int j = 0; j < c.keys; ++j) {
          double dot = 0;
          for (int d = 0; d < c.headWidth; ++d)
            dot += static_cast<double>(q.data[static_cast<size_t>(i) * stride + h * c.headWidth + d]) *
                   k.data[static_cast<size_t>(j) * stride + h * c.headWidth + d];
          scores[static_cast<size_t>(j)] = dot / std::sqrt(static_cast<double>(c.headWidth));
        }
        if (h == 0 || h == c.heads - 1)
          std::copy(scores.begin(), scores.end(),
                    expectedScores[h == 0 ? 0 : 1].begin() + static_cast<long>(i) * c.keys);
        const double largest = *std::max_element(scores.begin(), scores.begin() + visible);
        double total = 0;
        for (int j = 0; j < visible; ++j) total += std::exp(scores[static_cast<size_t>(j)] - largest);
        for (int d = 0; d < c.headWidth; ++d) {
          double sum = 0;
          for (int j = 0; j < visible; ++j)
            sum += std::exp(scores[static_cast<size_t>(j)] - largest) *
                   v.data[static_cast<size_t>(j) * stride + h * c.headWidth + d];
          expected[static_cast<size_t>(i) * width + h * c.headWidth + d] = sum / total;
        }
      }
    }
    for (const int threads : {1, 7, static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))}) {
      SCOPED_TRACE(testing::Message() << c.queries << " queries over " << c.keys << " keys, " << c.heads << " heads of "
                                      << c.headWidth << (c.causalOffset >= 0 ? ", causal" : "") << ", " << threads
                                      << " threads");
      setWorkerThreads(threads);
      std::vector<std::vector<float>> captured(2, std::vector<float>(static_cast<size_t>(c.queries) * c.keys, NAN));
      const std::vector<HeadCapture> captures = {{0, captured[0].data()}, {c.heads - 1, captured[1].data()}};
      std::vector<float> out;
      attention(q, c.queries, k, v, c.keys, c.heads, c.headWidth, c.causalOffset, out, captures);
      ASSERT_EQ(out.size(), expected.size());
      for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], expected[i], 1e-4) << "value " << i;
      for (int capture = 0; capture < 2; ++capture)
        for (size_t i = 0; i < captured[capture].size(); ++i)
          ASSERT_NEAR(captured[capture][i], expectedScores[capture][i], 1e-4) << "score " << i;
    }
  }
}

// Values as the bf16 products read them.
std::vector<float> roundedToBf16(const std::vector<float>& values) {
  std::vector<uint16_t> rounded(values.size());
  roundToBf16(values.data(), values.size(), rounded.data());
  std::vector<float> widened(values.size());
  for (size_t i = 0; i < values.size(); ++i) widened[i] = bf16ToFloat(rounded[i]);
  return widened;
}

// Every query over every key, in double: out[position][heads · headWidth]
// of q, k and v side by side in rows of `stride`.
std::vector<double> selfAttentionDefinition(const std::vector<float>& qkv, int stride, int positions, int heads,
                                            int headWidth) {
  const int width = heads * headWidth;
  std::vector<double> out(static_cast<size_t>(positions) * width);
  std::vector<double> scores(static_cast<size_t>(positions));
  for (int h = 0; h < heads; ++h)
    for (int i = 0; i < positions; ++i) {
      const float* query = qkv.data() + static_cast<size_t>(i) * stride + h * headWidth;
      for (int j = 0; j < positions; ++j) {
        const float* key = qkv.data() + static_cast<size_t>(j) * stride + width + h * headWidth;
        double dot = 0;
        for (int d = 0; d < headWidth; ++d) dot += static_cast<double>(query[d]) * key[d];
        scores[static_cast<size_t>(j)] = dot / std::sqrt(static_cast<double>(headWidth));
      }
      const double largest = *std::max_element(scores.begin(), scores.end());
      double total = 0;
      for (double& score : scores) total += score = std::exp(score - largest);
      double* row = out.data() + static_cast<size_t>(i) * width + h * headWidth;
      for (int j = 0; j < positions; ++j) {
        const float* value = qkv.data() + static_cast<size_t>(j) * stride + 2 * width + h * headWidth;
        for (int d = 0; d < headWidth; ++d) row[d] += scores[static_cast<size_t>(j)] / total * value[d];
      }
    }
  return out;
}

// On bf16 units an encoder's attention reads its queries, keys and values
// rounded to bf16: against the definition over those rounded values only
// the softmax's weights, rounded too, and fp32 sums stand between, and its
// bits are the same on every pool: fused into one kernel where the
// processor has bf16 dot products, and as two products on oneDNN.
TEST_F(ManyQueryAttention, InBf16MatchesItsDefinitionOverRoundedValuesOnAnyPool) {
  if (!takesStridedProducts()) GTEST_SKIP() << "no AVX-512: the encoder attends in fp32 on OpenBLAS";
  std::mt19937 random(5);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  // A block of queries and a shorter last one; an encoder's 1,500
  // positions; heads whose width is no multiple of sixteen.
  const Case cases[] = {{301, 301, 3, 64, -1}, {1500, 1500, 2, 64, -1}, {100, 100, 2, 24, -1}};
  for (const Case& c : cases) {
    const int width = c.heads * c.headWidth;
    const int stride = 3 * width;
    std::vector<float> qkv(static_cast<size_t>(c.queries) * stride);
    for (float& value : qkv) value = 2.0f * normal(random);
    const std::vector<double> expected =
        selfAttentionDefinition(roundedToBf16(qkv), stride, c.queries, c.heads, c.headWidth);
    const RowView q{qkv.data(), stride}, k{qkv.data() + width, stride}, v{qkv.data() + 2 * width, stride};
    // Each output is the values weighted by weights that sum to one, each
    // weight off by at most half a bf16 step (2⁻⁹ of itself): within 2⁻⁹ of
    // the largest value, doubled for the sums' own rounding.
    float largestValue = 0;
    for (int r = 0; r < c.queries; ++r)
      for (int i = 0; i < width; ++i)
        largestValue = std::max(largestValue, std::abs(v.data[static_cast<size_t>(r) * stride + i]));
    const double tolerance = std::ldexp(largestValue, -8);
    for (const bool onOneDnn : {false, true}) {
      leaveFusedBf16AttentionForTesting(onOneDnn);
      std::vector<float> first;
      for (const int threads : {1, 7, static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))}) {
        SCOPED_TRACE(testing::Message() << c.queries << " positions, " << c.heads << " heads of " << c.headWidth << ", "
                                        << threads << " threads" << (onOneDnn ? ", on oneDNN's products" : ""));
        setWorkerThreads(threads);
        std::vector<float> out(expected.size(), NAN);
        ASSERT_TRUE(selfAttentionInBf16(q, k, v, c.queries, c.heads, c.headWidth, out.data()));
        for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], expected[i], tolerance) << "value " << i;
        if (first.empty()) first = out;
        EXPECT_EQ(std::memcmp(out.data(), first.data(), out.size() * sizeof(float)), 0);
      }
    }
  }
}

// Over heads a bf16 product already wrote head by head (queries', then
// keys', then values'), attention gives the bits it gives over the fp32 rows
// it rounds itself, and written in bf16 those bits rounded.
TEST_F(ManyQueryAttention, InBf16OverHeadsAlreadyRoundedGivesTheSameBits) {
  if (!takesStridedProducts()) GTEST_SKIP() << "no AVX-512: the encoder attends in fp32 on OpenBLAS";
  std::mt19937 random(9);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  const Case cases[] = {{301, 301, 3, 64, -1}, {100, 100, 2, 24, -1}};
  for (const Case& c : cases) {
    const int width = c.heads * c.headWidth;
    const int stride = 3 * width;
    const auto positions = static_cast<size_t>(c.queries);
    std::vector<float> qkv(positions * stride);
    for (float& value : qkv) value = 2.0f * normal(random);
    // Part p's head h, row r at ((p · heads + h) · positions + r) · headWidth.
    std::vector<uint16_t> heads(qkv.size());
    for (size_t r = 0; r < positions; ++r)
      for (int block = 0; block < 3 * c.heads; ++block)
        roundToBf16(qkv.data() + r * stride + static_cast<size_t>(block) * c.headWidth, static_cast<size_t>(c.headWidth),
                    heads.data() + (static_cast<size_t>(block) * positions + r) * c.headWidth);
    ASSERT_TRUE(takesSelfAttentionInBf16(c.queries, c.heads, c.headWidth, true));
    for (const int threads : {1, static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))}) {
      SCOPED_TRACE(testing::Message() << c.queries << " positions, " << c.heads << " heads of " << c.headWidth << ", "
                                      << threads << " threads");
      setWorkerThreads(threads);
      std::vector<float> expected(positions * width, NAN), out(expected.size(), NAN);
      ASSERT_TRUE(selfAttentionInBf16({qkv.data(), stride}, {qkv.data() + width, stride}, {qkv.data() + 2 * width, stride},
                                      c.queries, c.heads, c.headWidth, expected.data()));
      selfAttentionOfBf16Heads(heads.data(), c.queries, c.heads, c.headWidth, out.data());
      EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0);
      std::vector<uint16_t> expectedHalves(expected.size()), halves(expected.size(), 0xffff);
      roundToBf16(expected.data(), expected.size(), expectedHalves.data());
      selfAttentionOfBf16Heads(heads.data(), c.queries, c.heads, c.headWidth, halves.data());
      EXPECT_EQ(halves, expectedHalves);
    }
  }
}

// Too few positions for a block of queries: left to the fp32 attention.
TEST_F(ManyQueryAttention, InBf16LeavesAFewPositionsToFp32) {
  std::vector<float> qkv(static_cast<size_t>(8) * 3 * 64, 1.0f), out(8 * 64, NAN);
  EXPECT_FALSE(selfAttentionInBf16({qkv.data(), 192}, {qkv.data() + 64, 192}, {qkv.data() + 128, 192}, 8, 1, 64,
                                   out.data()));
  EXPECT_TRUE(std::isnan(out[0]));
}

}  // namespace
}  // namespace brevio::engine
