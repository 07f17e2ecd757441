#pragma once

#include "platform/speech/engine/MatrixPath.h"

#include <optional>

namespace brevio::engine {

// A path whose check at its first use disagreed with fp32.
struct MatrixPathRefusal {
  MatrixPath refused = MatrixPath::amxBf16;
  int in = 0;
  int out = 0;
  // The largest difference from the fp32 product, relative to its largest
  // value; infinite when the product could not be made at all.
  double difference = 0;
  double tolerance = 0;
};

// `wanted` once a small product on it, of `in` inputs by `out` outputs (a
// model's own shape) with a fixed input, a thin one and a tiled one on the
// worker pool, came out within its tolerance of the same product in fp32;
// else fp32MatrixPath(), with a warning in the log. fp32 OpenBLAS, which the
// others fall back to, is taken unchecked. Each path and shape is checked
// once a process; safe from several threads.
MatrixPath checkedMatrixPath(MatrixPath wanted, int in, int out);

// The last path a check refused in this process, if any.
std::optional<MatrixPathRefusal> matrixPathRefusal();

// For tests only, never reached by a setting: while `spoil`, the checked
// product's result is altered before it is compared, so every check fails.
// Verdicts and the last refusal are forgotten either way.
void spoilMatrixPathChecksForTesting(bool spoil);

}  // namespace brevio::engine
