#include "platform/speech/parakeet/EncoderProducts.h"

#include "platform/speech/parakeet/Activations.h"
#include "platform/speech/engine/OneDnnProduct.h"
#include "platform/speech/engine/WorkerPool.h"
#include "platform/speech/engine/Blocks.h"

#include <cblas.h>

#include <algorithm>
#include <limits>

namespace brevio::parakeet {

namespace {

using engine::ceilDiv;
using engine::roundUp;

// Below this many rows the shared layer's column split, which streams each
// weight once, is already the right one.
constexpr int kThinRows = 32;
// OpenBLAS's AVX2 kernel works on 16 output columns by 4 rows.
constexpr int kColumnStep = 16;
constexpr int kRowStep = 4;
// Packing one value of a tile's rows or weights takes about as long as this
// many multiply-adds (a load and a store, the weights' first from memory).
constexpr double kPackingCost = 8.0;


// A tile's weights go to sgemm in bands of columns of at most this many
// values: 16-bit ones widened into a scratch of the worker's own, which
// then stays in its cache while sgemm packs it.
constexpr int kWidenedValues = 1 << 18;

bool tiledHere(const engine::Linear& layer, int rows) { return !layer.product && !layer.panels && rows >= kThinRows; }

// Columns [column0, column0 + columns) of the layer's weights as f32: the
// weights themselves, or 16-bit ones widened into this thread's scratch.
const float* floatColumns(const engine::Linear& layer, int column0, int columns) {
  const size_t first = static_cast<size_t>(column0) * layer.in;
  if (!layer.weight.isHalf()) return layer.weight.floatData() + first;
  thread_local engine::Weights widened;
  const size_t count = static_cast<size_t>(columns) * layer.in;
  widened.resize(std::max(widened.size(), count));
  layer.weight.widen(first, count, widened.data());
  return widened.data();
}

enum class Output { overwrite, accumulate };

void applyGate(Gate gate, float* x, long count) {
  if (gate == Gate::swish) swishInPlace(x, count);
  if (gate == Gate::relu) reluInPlace(x, count);
}

// Rows [row0, row0 + tileRows) by columns [column0, column0 + columns) of
// out (or residual) = x · weightᵀ + bias, on the calling thread.
void multiplyTile(const float* x, const engine::Linear& layer, int row0, int tileRows, int column0, int columns,
                  float* out, Output output, Gate gate) {
  float* c = out + static_cast<size_t>(row0) * layer.out + column0;
  const bool bias = !layer.bias.empty();
  // The bias goes in first, so the product adds onto it without a pass of
  // its own.
  if (bias) {
    const float* b = layer.bias.data() + column0;
    for (int r = 0; r < tileRows; ++r) {
      float* row = c + static_cast<size_t>(r) * layer.out;
      if (output == Output::overwrite)
        std::copy_n(b, columns, row);
      else
        for (int k = 0; k < columns; ++k) row[k] += b[k];
    }
  }
  const float beta = bias || output == Output::accumulate ? 1.0f : 0.0f;
  // f32 weights go in the same bands as 16-bit ones, so that a product
  // over halves gives, bit for bit, what one over their widened values gives.
  const int bands = ceilDiv(columns * layer.in, kWidenedValues);
  const int bandWidth = std::min(columns, roundUp(ceilDiv(columns, bands), kColumnStep));
  for (int band0 = 0; band0 < columns; band0 += bandWidth) {
    const int width = std::min(bandWidth, columns - band0);
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, tileRows, width, layer.in, 1.0f,
                x + static_cast<size_t>(row0) * layer.in, layer.in, floatColumns(layer, column0 + band0, width),
                layer.in, beta, c + band0, layer.out);
  }
  for (int r = 0; r < tileRows && gate != Gate::none; ++r) applyGate(gate, c + static_cast<size_t>(r) * layer.out, columns);
}

// out (or residual) = x · weightᵀ + bias over a grid of tiles on the pool.
void tiledProduct(const float* x, int rows, const engine::Linear& layer, float* out, Output output, Gate gate) {
  engine::keepBlasOnCallingThread();
  // Cut for the machine's processors whatever the pool's size, so that a
  // product's bits, and the words, are the same on every thread count.
  const ProductGrid grid = productGrid(rows, layer.out, engine::tilePlanThreads());
  const int height = roundUp(ceilDiv(rows, grid.rowBlocks), kRowStep);
  const int width = roundUp(ceilDiv(layer.out, grid.columnBlocks), kColumnStep);
  const int rowBlocks = ceilDiv(rows, height);
  const int columnBlocks = ceilDiv(layer.out, width);
  engine::parallelSlices(static_cast<long>(rowBlocks) * columnBlocks, 1, [&](long begin, long end) {
    for (long t = begin; t < end; ++t) {
      const int row0 = static_cast<int>(t / columnBlocks) * height;
      const int column0 = static_cast<int>(t % columnBlocks) * width;
      multiplyTile(x, layer, row0, std::min(rows, row0 + height) - row0, column0,
                   std::min(layer.out, column0 + width) - column0, out, output, gate);
    }
  });
}

}  // namespace

ProductGrid productGrid(int rows, int columns, int threads) {
  threads = std::max(1, threads);
  const int mostRowBlocks = std::clamp(rows / kRowStep, 1, 2 * threads);
  const int mostColumnBlocks = std::clamp(ceilDiv(columns, kColumnStep), 1, 2 * threads);
  ProductGrid best{1, 1};
  double fastest = std::numeric_limits<double>::max();
  for (int wantedRows = 1; wantedRows <= mostRowBlocks; ++wantedRows)
    for (int wantedColumns = 1; wantedColumns <= mostColumnBlocks; ++wantedColumns) {
      const int height = roundUp(ceilDiv(rows, wantedRows), kRowStep);
      const int width = roundUp(ceilDiv(columns, wantedColumns), kColumnStep);
      const ProductGrid grid{ceilDiv(rows, height), ceilDiv(columns, width)};
      // A worker's time per unit of depth: its rounds of tiles, each its
      // multiply-adds and the packing of its rows and weight columns.
      const int rounds = ceilDiv(grid.rowBlocks * grid.columnBlocks, threads);
      const double time =
          rounds * (static_cast<double>(height) * width + kPackingCost * (static_cast<double>(height) + width));
      if (time < fastest) {
        fastest = time;
        best = grid;
      }
    }
  return best;
}

void encoderLinear(const float* x, int rows, const engine::Linear& layer, std::vector<float>& out, Gate gate) {
  out.resize(static_cast<size_t>(rows) * layer.out);
  if (tiledHere(layer, rows)) {
    tiledProduct(x, rows, layer, out.data(), Output::overwrite, gate);
    return;
  }
  engine::linear(x, rows, layer, out);
  if (gate != Gate::none)
    engine::parallelFor(static_cast<long>(out.size()), 1 << 14,
                         [&](long begin, long end) { applyGate(gate, out.data() + begin, end - begin); });
}

void encoderLinearOnThisThread(const float* x, int rows, const engine::Linear& layer, float* out, Gate gate) {
  if (layer.product) {
    layer.product->multiply(x, layer.in, rows, out, engine::OneDnnProduct::Output::overwrite);
    applyGate(gate, out, static_cast<long>(rows) * layer.out);
    return;
  }
  engine::keepBlasOnCallingThread();
  multiplyTile(x, layer, 0, rows, 0, layer.out, out, Output::overwrite, gate);
}

void encoderLinearAdd(const float* x, int rows, const engine::Linear& layer, std::vector<float>& residual) {
  residual.resize(static_cast<size_t>(rows) * layer.out);
  if (tiledHere(layer, rows)) {
    tiledProduct(x, rows, layer, residual.data(), Output::accumulate, Gate::none);
    return;
  }
  engine::linearAdd(x, rows, layer, residual);
}

}  // namespace brevio::parakeet
