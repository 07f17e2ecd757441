#pragma once

#include "platform/speech/engine/LargePages.h"
#include "platform/speech/engine/WeightMatrix.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace brevio::engine {

// One layer's weights on oneDNN's matmul: reordered once, when the model
// loads, into the layout the primitive prefers, in bf16 or fp32 (16-bit
// weights multiplied in fp32 stay as published and are widened band by band
// as the tiles run); products accumulate in fp32 and write fp32. Like the OpenBLAS products, each is cut
// into tiles (bands of output columns, each with its own weights, times
// blocks of rows) that the engine's worker pool runs one per thread.
// Primitives are made once per band, tile height and kind of output and
// kept with the weights. Safe to use from several threads at once.
class OneDnnProduct {
 public:
  enum class Output { overwrite, accumulate, overwriteGelu };

  // weight: [out][in]; bias: empty or `out` values. `typicalRows` is the
  // row count the layer mostly sees; its primitive chooses the layout.
  OneDnnProduct(const WeightMatrix& weight, int in, int out, const Weights& bias, bool bf16, int typicalRows);
  ~OneDnnProduct();
  OneDnnProduct(const OneDnnProduct&) = delete;
  OneDnnProduct& operator=(const OneDnnProduct&) = delete;

  // out[rows][out] = x · weightᵀ + bias (accumulate: out += …; overwriteGelu:
  // GELU of it), x rows `xStride` apart.
  void multiply(const float* x, int xStride, int rows, float* out, Output output) const;

  // The same on inputs already rounded to bf16 (as roundToBf16 rounds them),
  // rows `in` apart, in a buffer of at least paddedRows(rows) rows: the
  // rows past `rows` are read (their outputs dropped), so they must be
  // initialised. Where a step before the product can write its rows in
  // bf16, the product neither rounds them again nor reads them in fp32.
  // bf16 products only. The sums, and so the outputs, are those of multiply().
  int paddedRows(int rows) const;
  void multiplyRounded(const uint16_t* x, int rows, float* out, Output output) const;
  // The same, its outputs written whole in bf16 (overwrite or overwriteGelu),
  // rounded as roundToBf16 rounds multiply()'s: rows `out` apart, or with
  // `columnBlock`, in blocks of that many columns, each block's rows
  // together (block b's row r at out + (b · rows + r) · columnBlock), as
  // attention takes its heads.
  void multiplyRoundedToBf16(const uint16_t* x, int rows, uint16_t* out, Output output, int columnBlock = 0) const;

  // The implementation oneDNN chose for the typical rows, for the log.
  const char* implementation() const;
  size_t weightBytes() const;
  // Whether it multiplies on weights of its own, laid out anew, so that the
  // memory the published ones came from may be given back; false where it
  // widens the published ones a band at a time as its tiles run.
  bool holdsOwnWeights() const;
  // How many primitives it keeps, one per shape of tile it has run.
  size_t primitiveCount() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// Tests only: while on, bf16 products made afterwards keep their bands'
// weights rounded to bf16 in a plain layout of their own and multiply each
// tile in a plain loop, accumulating in fp32, instead of on oneDNN; the
// rounding of inputs, the bands, the tiles and their threading stay as they
// are. Below AVX-512 oneDNN makes no bf16 product at all, so this is how the
// bf16 path runs in tests there.
void takeReferenceBf16ProductsForTesting(bool take);
bool referenceBf16ProductsTaken();

// Tests only: while on, bf16 products break as one once did, each tile
// reading the rounded inputs from the buffer of the thread that runs it
// rather than from the caller's, so that the first-use check can be seen
// to refuse such a path.
void readBf16InputsByNameForTesting(bool byName);

}  // namespace brevio::engine
