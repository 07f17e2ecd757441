#pragma once

#include "platform/speech/engine/MatrixPath.h"

#include <optional>

namespace brevio::engine {

// A path whose check at its first use disagreed with fp32.
struct MatrixPathRefusal {
  MatrixPath refused = MatrixPath::amxBf16;
  // The model's width the check was asked for.
  int in = 0;
  int out = 0;
  // The check product that differed: rows × productIn by productIn ×
  // productOut, on `threads` threads.
  int rows = 0;
  int productIn = 0;
  int productOut = 0;
  int threads = 0;
  // The largest difference from the exact product, relative to the sum of
  // the magnitudes of what each output adds up; infinite when the product
  // could not be made at all.
  double difference = 0;
  double tolerance = 0;
};

// `wanted` once every check product on it came out within its tolerance of
// the exact product; else fp32MatrixPath(), with a warning in the log.
// `in` × `out` is a model's own width, and its feed-forward layers are
// taken to be four times as wide (as Whisper's and Parakeet's are). The
// products are those classes of product the models take: a decoded token's
// (one row, and a few), a short tiled one, and a window's feed-forward pair
// over 1,500 rows (into and out of the wide layer, with GELU and added onto
// what the output holds); on fp32, IEEE-half and bf16 weights, with and
// without bias; each on one thread, on two and on the pool's threads of the
// moment, every worker taking part. The tolerance is the arithmetic's own:
// for bf16 the rounding of each input and weight to bf16 (2⁻⁹ each) and
// sums in fp32, so a path that multiplies stale or wrong rows, or leaves a
// tile out, is off by far more. What it does not see: shapes other than
// these (a convolution's, attention's own kernels, which are not on the
// path), a pool resized after the check to a count it did not run on, and
// faults that come and go with timing alone. fp32 OpenBLAS, which the others
// fall back to, is taken unchecked. Each path and width is checked once a
// process; safe from several threads.
MatrixPath checkedMatrixPath(MatrixPath wanted, int in, int out);

// The last path a check refused in this process, if any.
std::optional<MatrixPathRefusal> matrixPathRefusal();

// For tests only, never reached by a setting: while `spoil`, the checked
// product's result is altered before it is compared, so every check fails.
// Verdicts and the last refusal are forgotten either way.
void spoilMatrixPathChecksForTesting(bool spoil);

}  // namespace brevio::engine
