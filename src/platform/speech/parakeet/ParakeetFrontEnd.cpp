#include "platform/speech/parakeet/ParakeetFrontEnd.h"

#include "platform/speech/engine/TransformerKernels.h"
#include "platform/speech/engine/WorkerPool.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevio::parakeet {

namespace {

constexpr double kDeviationFloor = 1e-5;
// Frames per product: their spectra stay in a core's cache for the mel step.
constexpr int kFrameBlock = 64;

}  // namespace

ParakeetFrontEnd::ParakeetFrontEnd(const ParakeetConfig& config, engine::Weights filterBank,
                                   const engine::Weights& window)
    : m_features(config.features),
      m_fftSize(config.fftSize),
      m_windowSamples(config.windowSamples),
      m_hop(config.hopSamples),
      m_bins(config.fftSize / 2 + 1),
      m_preEmphasis(config.preEmphasis),
      m_logGuardClamps(config.logGuardClamps),
      m_logGuard(config.logGuard),
      m_filterBank(std::move(filterBank)) {
  const int offset = (m_fftSize - m_windowSamples) / 2;
  m_basis.resize(static_cast<size_t>(m_windowSamples) * 2 * m_bins);
  for (int n = 0; n < m_windowSamples; ++n) {
    for (int k = 0; k < m_bins; ++k) {
      const long phase = (static_cast<long>(n + offset) * k) % m_fftSize;
      const double angle = 2.0 * std::numbers::pi * static_cast<double>(phase) / m_fftSize;
      float* row = m_basis.data() + static_cast<size_t>(n) * 2 * m_bins;
      row[k] = static_cast<float>(window[static_cast<size_t>(n)] * std::cos(angle));
      row[m_bins + k] = static_cast<float>(-window[static_cast<size_t>(n)] * std::sin(angle));
    }
  }
}

MelFeatures ParakeetFrontEnd::compute(const float* samples, size_t count) const {
  MelFeatures mel;
  mel.features = m_features;
  const long valid = static_cast<long>(count / static_cast<size_t>(m_hop));
  if (valid < 2) return mel;
  mel.frames = static_cast<int>(valid);

  // Pre-emphasised samples with half an FFT of zeros at each end.
  const long pad = m_fftSize / 2;
  std::vector<float> emphasised(count + 2 * static_cast<size_t>(pad), 0.0f);
  emphasised[static_cast<size_t>(pad)] = samples[0];
  for (size_t i = 1; i < count; ++i) emphasised[static_cast<size_t>(pad) + i] = samples[i] - m_preEmphasis * samples[i - 1];

  const int offset = (m_fftSize - m_windowSamples) / 2;
  mel.values.resize(static_cast<size_t>(valid) * m_features);
  engine::parallelFor((valid + kFrameBlock - 1) / kFrameBlock, 1, [&](long begin, long end) {
    engine::keepBlasOnCallingThread();
    std::vector<float> frames(static_cast<size_t>(kFrameBlock) * m_windowSamples);
    std::vector<float> spectra(static_cast<size_t>(kFrameBlock) * 2 * m_bins);
    std::vector<float> power(static_cast<size_t>(kFrameBlock) * m_bins);
    for (long block = begin; block < end; ++block) {
      const long first = block * kFrameBlock;
      const int rows = static_cast<int>(std::min<long>(kFrameBlock, valid - first));
      for (int r = 0; r < rows; ++r) {
        const float* start = emphasised.data() + (first + r) * m_hop + offset;
        std::copy_n(start, m_windowSamples, frames.data() + static_cast<size_t>(r) * m_windowSamples);
      }
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows, 2 * m_bins, m_windowSamples, 1.0f, frames.data(),
                  m_windowSamples, m_basis.data(), 2 * m_bins, 0.0f, spectra.data(), 2 * m_bins);
      for (int r = 0; r < rows; ++r) {
        const float* re = spectra.data() + static_cast<size_t>(r) * 2 * m_bins;
        const float* im = re + m_bins;
        float* out = power.data() + static_cast<size_t>(r) * m_bins;
        for (int k = 0; k < m_bins; ++k) out[k] = re[k] * re[k] + im[k] * im[k];
      }
      float* out = mel.values.data() + static_cast<size_t>(first) * m_features;
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, m_features, m_bins, 1.0f, power.data(), m_bins,
                  m_filterBank.data(), m_bins, 0.0f, out, m_features);
      for (size_t i = 0; i < static_cast<size_t>(rows) * m_features; ++i)
        out[i] = std::log(m_logGuardClamps ? std::max(out[i], m_logGuard) : out[i] + m_logGuard);
    }
  });

  // Per-feature statistics in double, over the valid frames only.
  std::vector<double> mean(static_cast<size_t>(m_features), 0.0);
  std::vector<double> squares(static_cast<size_t>(m_features), 0.0);
  for (long f = 0; f < valid; ++f)
    for (int m = 0; m < m_features; ++m) mean[static_cast<size_t>(m)] += mel.values[static_cast<size_t>(f) * m_features + m];
  for (double& value : mean) value /= static_cast<double>(valid);
  for (long f = 0; f < valid; ++f)
    for (int m = 0; m < m_features; ++m) {
      const double d = mel.values[static_cast<size_t>(f) * m_features + m] - mean[static_cast<size_t>(m)];
      squares[static_cast<size_t>(m)] += d * d;
    }
  std::vector<float> scale(static_cast<size_t>(m_features));
  for (int m = 0; m < m_features; ++m)
    scale[static_cast<size_t>(m)] =
        static_cast<float>(1.0 / (std::sqrt(squares[static_cast<size_t>(m)] / static_cast<double>(valid - 1)) + kDeviationFloor));
  for (long f = 0; f < valid; ++f)
    for (int m = 0; m < m_features; ++m) {
      float& value = mel.values[static_cast<size_t>(f) * m_features + m];
      value = static_cast<float>((value - mean[static_cast<size_t>(m)]) * scale[static_cast<size_t>(m)]);
    }
  return mel;
}

}  // namespace brevio::parakeet
