#include "platform/speech/engine/TallTilePlan.h"

#include "platform/speech/engine/Blocks.h"

#include <algorithm>
#include <array>

namespace brevio::engine {

namespace {

constexpr int kWidestBand = 512;
constexpr int kBandStep = 64;
// Narrower bands would read a product's inputs once more for every band.
constexpr int kNarrowestBand = 256;
// A kernel keeps its rate down to tiles of this many rows.
constexpr int kLowestTile = 64;
constexpr std::array kTileHeights{512, 384, 256, 192, 128, 96, 64};
// What starting a tile costs, in rows of its own work: making its memory
// handles and its share of the inputs' first reads.
constexpr long kTileOverheadRows = 8;

// The time of `tiles` tiles of `height` rows and `width` columns, summed
// over the thread counts a pass may run on (half the plan's to all of it),
// each weighted by its threads: a round costs every thread its tile's time
// whether it had one or not.
long spreadCost(long tiles, int height, int width, int planThreads) {
  long cost = 0;
  for (int threads = std::max(1, (planThreads + 1) / 2); threads <= planThreads; ++threads)
    cost += (tiles + threads - 1) / threads * threads;
  return cost * (height + kTileOverheadRows) * width;
}

int bestHeight(int rows, int bands, int width, int planThreads, long* cost) {
  const int tallest = primitiveRows(rows);
  int best = tallest;
  long bestCost = spreadCost(bands, tallest, width, planThreads);
  for (const int height : kTileHeights) {
    if (height >= tallest || height < kLowestTile) continue;
    const long candidate = spreadCost(static_cast<long>(ceilDiv(rows, height)) * bands, height, width, planThreads);
    // Ties go to the taller tiles: fewer of them, each input row read once.
    if (candidate < bestCost) {
      bestCost = candidate;
      best = height;
    }
  }
  if (cost) *cost = bestCost;
  return best;
}

}  // namespace

int primitiveRows(int rows) {
  if (rows <= 3) return rows;
  int step = 4;
  while (true) {
    if (rows <= step) return step;
    if (rows <= step + step / 2) return step + step / 2;
    step *= 2;
  }
}

TallTilePlan tallTilePlan(int rows, int columns, int planThreads) {
  TallTilePlan plan{std::min(columns, kWidestBand), 0};
  long planCost = -1;
  for (int bands = ceilDiv(columns, kWidestBand); bands <= columns / kBandStep; ++bands) {
    if (columns % bands != 0 || (columns / bands) % kBandStep != 0) continue;
    const int width = columns / bands;
    if (width < std::min(columns, kNarrowestBand)) break;
    long cost = 0;
    const int height = bestHeight(rows, bands, width, planThreads, &cost);
    if (planCost < 0 || cost < planCost) {
      planCost = cost;
      plan = {width, height};
    }
  }
  if (planCost < 0) plan.height = tallTileHeight(rows, ceilDiv(columns, plan.bandWidth), planThreads);
  return plan;
}

int tallTileHeight(int rows, int bands, int planThreads) {
  return bestHeight(rows, bands, kBandStep, planThreads, nullptr);
}

}  // namespace brevio::engine
