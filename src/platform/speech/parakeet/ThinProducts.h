#pragma once

#include "platform/speech/engine/TransformerKernels.h"

namespace brevio::parakeet {

// out[rows][layer.out] = x · weightᵀ + bias (out += … with `accumulate`) for
// the few rows of a decoding step. Each worker streams its share of the f32
// weights once and takes every row's dot while a weight row is still in the
// core's own cache: sgemm would pack the weights first, which for a few rows
// costs more than the product itself. Layers whose weights moved into a
// oneDNN product, or are 16-bit, go to the shared matrix layer.
enum class ThinOutput { overwrite, accumulate };
void thinLinear(const float* x, int rows, const engine::Linear& layer, float* out,
                ThinOutput output = ThinOutput::overwrite);

}  // namespace brevio::parakeet
