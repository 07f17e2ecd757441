#pragma once

#include "platform/speech/parakeet/ParakeetConfig.h"
#include "platform/speech/engine/LargePages.h"

#include <cstddef>
#include <vector>

namespace brevio::parakeet {

// Log-mel features of the valid frames, [frames][features] row-major.
struct MelFeatures {
  int frames = 0;
  int features = 0;
  std::vector<float> values;
};

// The model's front end, as its preprocessor computes it: pre-emphasis, a
// centred STFT over zero-padded edges with the stored window (shorter than
// the FFT, so centred in it), power spectrum, the stored mel filter bank,
// log with the config's guard, then each feature normalised to zero mean and unit
// (n−1) deviation, plus 1e-5, over the valid frames. One frame is valid per
// whole hop of samples; the centred frame past the last hop is not.
class ParakeetFrontEnd {
 public:
  // filterBank: [features][fftSize / 2 + 1]; window: [windowSamples].
  ParakeetFrontEnd(const ParakeetConfig& config, engine::Weights filterBank, const engine::Weights& window);

  // No frames for fewer than two valid frames: their deviation is undefined.
  MelFeatures compute(const float* samples, size_t count) const;

 private:
  int m_features;
  int m_fftSize;
  int m_windowSamples;
  int m_hop;
  int m_bins;
  float m_preEmphasis;
  bool m_logGuardClamps;
  float m_logGuard;
  engine::Weights m_filterBank;
  // The window times cos and −sin of the DFT over the window's own taps,
  // [windowSamples][2 · bins]: one product turns frames into spectra.
  std::vector<float> m_basis;
};

}  // namespace brevio::parakeet
