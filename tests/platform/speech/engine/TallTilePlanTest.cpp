// How a tall bf16 product is cut into tiles: at every thread count a pass
// may get, from half the plan's threads to all of them, the threads are
// busy at least four fifths of the product's time.
#include "platform/speech/engine/TallTilePlan.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace brevio::engine {
namespace {

// The share of the threads' time spent on the product's own rows and
// columns when `threads` take the plan's tiles as they come free.
double busyShare(int rows, int columns, const TallTilePlan& plan, int threads) {
  const long bands = (columns + plan.bandWidth - 1) / plan.bandWidth;
  const long tiles = (rows + plan.height - 1) / plan.height * bands;
  const long rounds = (tiles + threads - 1) / threads;
  return static_cast<double>(rows) * columns / (static_cast<double>(rounds) * threads * plan.height * plan.bandWidth);
}

struct TallShape {
  const char* name;
  int rows, columns;
};

// The encoders' products over a 30 s window: large-v3-turbo's (1,280 wide)
// and base's (512 wide), and the cross-attention keys and values.
const TallShape kEncoderShapes[] = {
    {"large_projection", 1500, 1280}, {"large_qkv", 1500, 3840}, {"large_ffn", 1500, 5120},
    {"large_cross_keys_values", 1500, 2560}, {"base_qkv", 1500, 1536}, {"base_ffn", 1500, 2048},
};

class TallTilePlans : public testing::TestWithParam<TallShape> {};

TEST_P(TallTilePlans, KeepEveryThreadCountBusyWithEvenBands) {
  const TallShape& shape = GetParam();
  constexpr int kPlanThreads = 15;
  const TallTilePlan plan = tallTilePlan(shape.rows, shape.columns, kPlanThreads);
  EXPECT_EQ(shape.columns % plan.bandWidth, 0) << plan.bandWidth;
  EXPECT_EQ(plan.bandWidth % 64, 0);
  EXPECT_LE(plan.bandWidth, 512);
  EXPECT_EQ(primitiveRows(plan.height), plan.height) << "off the ladder: " << plan.height;
  EXPECT_EQ(tallTileHeight(shape.rows, shape.columns / plan.bandWidth, kPlanThreads), plan.height);
  // Bands of 512, 512 and 256 in about two tiles a thread kept 15 threads
  // busy about two thirds of the 1,280-wide product's time.
  for (int threads = 8; threads <= kPlanThreads; ++threads)
    EXPECT_GE(busyShare(shape.rows, shape.columns, plan, threads), 0.8) << threads << " threads";
}

INSTANTIATE_TEST_SUITE_P(Encoders, TallTilePlans, testing::ValuesIn(kEncoderShapes),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(TallTilePlan, ColumnsNoEvenBandDividesKeepBandsOfAtMost512) {
  const TallTilePlan plan = tallTilePlan(301, 700, 15);
  EXPECT_EQ(plan.bandWidth, 512);
  EXPECT_EQ(primitiveRows(plan.height), plan.height);
  EXPECT_GE(plan.height, 64);
}

TEST(TallTilePlan, FewRowsMakeOneTileABand) {
  EXPECT_EQ(tallTileHeight(40, 3, 15), primitiveRows(40));
  EXPECT_EQ(tallTileHeight(64, 3, 15), 64);
}

TEST(TallTilePlan, PrimitiveRowsClimbALadderOfAboutOneAndAHalf) {
  const int expected[][2] = {{1, 1},   {3, 3},     {4, 4},     {5, 6},     {7, 8},     {33, 48},
                             {64, 64}, {65, 96},   {97, 128},  {150, 192}, {1500, 1536}};
  for (const auto& [rows, ladder] : expected) EXPECT_EQ(primitiveRows(rows), ladder) << rows;
}

}  // namespace
}  // namespace brevio::engine
