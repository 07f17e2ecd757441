#pragma once

#include "platform/speech/engine/LargePages.h"

namespace brevio::parakeet {

// The front end's taps for a checkpoint that does not store them, as the
// toolkit computes them: a symmetric Hann window, w[n] = ½ − ½·cos(2πn/(N−1)).
engine::Weights symmetricHannWindow(int length);

// The Slaney mel filter bank from 0 Hz to half the sample rate,
// [features][fftSize / 2 + 1]: triangles between mel-spaced centres on the
// Slaney scale (linear below 1 kHz, logarithmic above), each scaled by 2 over
// its width in hertz. The triangles are rounded to f32 before that scaling,
// as the toolkit rounds them.
engine::Weights slaneyMelFilterBank(int features, int fftSize, int sampleRate);

}  // namespace brevio::parakeet
