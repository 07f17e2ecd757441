#include "platform/speech/parakeet/DepthwiseConvolution.h"

#include <algorithm>

namespace brevio::parakeet {

// An AVX2 and FMA copy beside the plain one (the file is built at -O3 with
// contracted multiply-adds, so that the loop vectorises). The sum stays in
// `out`, which the taps' passes find in the first-level cache.
__attribute__((target_clones("arch=x86-64-v3", "default"))) void depthwisePoint(
    const float* const* taps, const float* const* sources, int count, const float* bias, int channels,
    float* __restrict out) {
  std::copy_n(bias, channels, out);
  for (int k = 0; k < count; ++k) {
    const float* w = taps[k];
    const float* s = sources[k];
    for (int ch = 0; ch < channels; ++ch) out[ch] += w[ch] * s[ch];
  }
}

}  // namespace brevio::parakeet
