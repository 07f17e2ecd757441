#pragma once

#include "platform/speech/engine/TransformerKernels.h"

#include <vector>

namespace brevio::parakeet {

// What a product's output passes through while it is still in cache.
enum class Gate { none, swish, relu };

// The encoder's products: out[rows][layer.out] = gate(x · weightᵀ + bias),
// and residual += x · weightᵀ + bias. On the OpenBLAS path they are tiled
// here for the encoder's shapes, 16-bit weights widened a band of a tile at
// a time; every other path, weights laid out in panels, and products of a
// few rows go to the shared matrix layer as they are.
void encoderLinear(const float* x, int rows, const engine::Linear& layer, std::vector<float>& out,
                   Gate gate = Gate::none);
void encoderLinearAdd(const float* x, int rows, const engine::Linear& layer, std::vector<float>& residual);
// out[rows][layer.out] = gate(x · weightᵀ + bias) for work already split
// over the pool: on OpenBLAS the whole product runs on the calling worker,
// while a oneDNN product still cuts its own tiles.
void encoderLinearOnThisThread(const float* x, int rows, const engine::Linear& layer, float* out,
                               Gate gate = Gate::none);

// The rows × columns grid an OpenBLAS product is cut into, tiles run one a
// worker. Every call packs its tile's rows and weights anew, and a product
// lasts as long as its busiest worker, so the grid is the one whose rounds
// of tiles take least: for a short take one band of rows (each weight
// packed once), for a minute a few bands, and never a tile more than the
// workers can take at once when that costs a whole round.
struct ProductGrid {
  int rowBlocks;
  int columnBlocks;
};
ProductGrid productGrid(int rows, int columns, int threads);

}  // namespace brevio::parakeet
