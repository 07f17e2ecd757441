// The fused bf16 self-attention against its definition in double over the
// same bf16 heads: key counts that end inside a chunk of keys, inside a
// vector and on an odd key; blocks of queries whose last is shorter than
// the rest and not a whole number of tiles; scores far apart, so that a
// row's largest comes late or early and the other weights vanish.
#include "platform/speech/engine/Bf16Rounding.h"
#include "platform/speech/engine/FusedBf16Attention.h"
#include "platform/speech/engine/WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace brevio::engine {
namespace {

constexpr int kHeadWidth = 64;

struct Shape {
  int positions, heads, queryBlock;
};

class FusedBf16Attention : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!takesFusedBf16Attention(kHeadWidth)) GTEST_SKIP() << "no bf16 dot products on this processor";
  }
  void TearDown() override { setWorkerThreads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))); }
};

// Heads as a bf16 product writes them: part (q, k, v), head, position, column.
struct Heads {
  int positions, heads;
  std::vector<uint16_t> values;
  float at(int part, int head, int position, int column) const {
    return bf16ToFloat(values[((static_cast<size_t>(part) * heads + head) * positions + position) * kHeadWidth + column]);
  }
};

// Queries and keys `spread` times a normal draw (scores some spread² apart),
// values a normal draw.
Heads drawnHeads(int positions, int heads, float spread, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  const size_t perPart = static_cast<size_t>(positions) * heads * kHeadWidth;
  std::vector<float> drawn(3 * perPart);
  for (size_t i = 0; i < drawn.size(); ++i) drawn[i] = (i < 2 * perPart ? spread : 1.0f) * normal(random);
  Heads out{positions, heads, std::vector<uint16_t>(drawn.size())};
  roundToBf16(drawn.data(), drawn.size(), out.values.data());
  return out;
}

// out[position][head · 64 + column] in double.
std::vector<double> definition(const Heads& h) {
  std::vector<double> out(static_cast<size_t>(h.positions) * h.heads * kHeadWidth);
  std::vector<double> scores(static_cast<size_t>(h.positions));
  for (int head = 0; head < h.heads; ++head)
    for (int i = 0; i < h.positions; ++i) {
      for (int j = 0; j < h.positions; ++j) {
        double dot = 0;
        for (int d = 0; d < kHeadWidth; ++d) dot += static_cast<double>(h.at(0, head, i, d)) * h.at(1, head, j, d);
        scores[static_cast<size_t>(j)] = dot / std::sqrt(static_cast<double>(kHeadWidth));
      }
      const double largest = *std::max_element(scores.begin(), scores.end());
      double total = 0;
      for (double& score : scores) total += score = std::exp(score - largest);
      double* row = out.data() + (static_cast<size_t>(i) * h.heads + head) * kHeadWidth;
      for (int j = 0; j < h.positions; ++j)
        for (int d = 0; d < kHeadWidth; ++d) row[d] += scores[static_cast<size_t>(j)] / total * h.at(2, head, j, d);
    }
  return out;
}

// Within half a bf16 step of each weight, doubled for the sums' own
// rounding: 2⁻⁸ of the largest value.
double toleranceFor(const Heads& h) {
  float largest = 0;
  for (int head = 0; head < h.heads; ++head)
    for (int j = 0; j < h.positions; ++j)
      for (int d = 0; d < kHeadWidth; ++d) largest = std::max(largest, std::abs(h.at(2, head, j, d)));
  return std::ldexp(largest, -8);
}

void expectNearDefinition(const std::vector<float>& out, const std::vector<double>& expected, double tolerance) {
  ASSERT_EQ(out.size(), expected.size());
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_TRUE(std::isfinite(out[i])) << "value " << i;
    ASSERT_NEAR(out[i], expected[i], tolerance) << "value " << i;
  }
}

TEST_F(FusedBf16Attention, MatchesItsDefinitionWhereKeysAndBlocksEndPartWay) {
  // 301 keys: a chunk of 256 and 45 (past a vector, odd); 257 a key into a
  // second chunk; 256 exactly one; 40 fewer than a chunk. Query blocks of
  // 72 leave 13 (two tiles and one query), of 40 leave 17, of 7 a tile and one.
  const Shape shapes[] = {{301, 2, 72}, {257, 1, 40}, {256, 1, 64}, {40, 2, 7}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.positions << " positions in blocks of " << s.queryBlock);
    const Heads heads = drawnHeads(s.positions, s.heads, 1.5f, static_cast<unsigned>(s.positions));
    std::vector<float> out(static_cast<size_t>(s.positions) * s.heads * kHeadWidth, NAN);
    fusedBf16Attention(heads.values.data(), s.positions, s.heads, s.queryBlock, out.data());
    expectNearDefinition(out, definition(heads), toleranceFor(heads));
  }
}

// Scores thousands apart: each row's weight falls on a few keys, wherever
// in the row they are, the rest underflow to nothing, and no NaN or
// infinity comes of the rescaling as a later chunk holds a larger score.
TEST_F(FusedBf16Attention, KeepsScoresFarApartFinite) {
  const int positions = 600;
  // Past 40 the scores, in base 2, lie further apart than 2²² (where adding
  // 1.5 · 2²³ no longer rounds them to integers).
  for (const float spread : {12.0f, 40.0f, 3000.0f}) {
    SCOPED_TRACE(testing::Message() << "queries and keys of spread " << spread);
    const Heads heads = drawnHeads(positions, 1, spread, 7);
    std::vector<float> out(static_cast<size_t>(positions) * kHeadWidth, NAN);
    fusedBf16Attention(heads.values.data(), positions, 1, 72, out.data());
    expectNearDefinition(out, definition(heads), toleranceFor(heads));
  }
}

// Every score of every row thousands below zero (each query the opposite
// of every key, give or take): the weights are taken against the row's own
// largest, not against the zeros of the keys that pad it out, else they
// would all vanish alike.
TEST_F(FusedBf16Attention, WeighsRowsOfOnlyVeryNegativeScoresAgainstTheirOwnLargest) {
  const int positions = 301;
  Heads heads = drawnHeads(positions, 1, 1.0f, 5);
  const size_t perPart = static_cast<size_t>(positions) * kHeadWidth;
  std::mt19937 random(6);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> queriesAndKeys(2 * perPart);
  for (size_t i = 0; i < queriesAndKeys.size(); ++i)
    queriesAndKeys[i] = i < perPart ? -20.0f : 20.0f + 2.0f * normal(random);
  roundToBf16(queriesAndKeys.data(), queriesAndKeys.size(), heads.values.data());
  std::vector<float> out(perPart, NAN);
  fusedBf16Attention(heads.values.data(), positions, 1, 72, out.data());
  expectNearDefinition(out, definition(heads), toleranceFor(heads));
}

// Each query sums in an order of its own: the same bits whatever block it
// falls in, on any pool, and in bf16 those bits rounded.
TEST_F(FusedBf16Attention, GivesEachQueryTheSameBitsInAnyBlockOnAnyPool) {
  const int positions = 301, heads = 3;
  const Heads drawn = drawnHeads(positions, heads, 2.0f, 11);
  const size_t size = static_cast<size_t>(positions) * heads * kHeadWidth;
  std::vector<float> first;
  for (const int threads : {1, 7, static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))})
    for (const int queryBlock : {72, 13, 301}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, blocks of " << queryBlock);
      setWorkerThreads(threads);
      std::vector<float> out(size, NAN);
      fusedBf16Attention(drawn.values.data(), positions, heads, queryBlock, out.data());
      if (first.empty()) first = out;
      EXPECT_EQ(std::memcmp(out.data(), first.data(), size * sizeof(float)), 0);
      std::vector<uint16_t> expectedHalves(size), halves(size, 0xffff);
      roundToBf16(out.data(), size, expectedHalves.data());
      fusedBf16Attention(drawn.values.data(), positions, heads, queryBlock, halves.data());
      EXPECT_EQ(halves, expectedHalves);
    }
}

}  // namespace
}  // namespace brevio::engine
