#pragma once

namespace brevio::parakeet {

// One point of a depthwise convolution, each channel convolved on its own:
// out[ch] = bias[ch] + Σk taps[k][ch] · sources[k][ch] over the `count` taps
// that fall inside the input (the zero padding adds nothing), in vector
// lanes with fused multiply-adds where the processor has them.
void depthwisePoint(const float* const* taps, const float* const* sources, int count, const float* bias,
                    int channels, float* out);

}  // namespace brevio::parakeet
