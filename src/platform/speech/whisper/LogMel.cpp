#include "platform/speech/whisper/LogMel.h"

#include "platform/speech/engine/TransformerKernels.h"
#include "platform/speech/engine/WorkerPool.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevio::whisper {

using engine::keepBlasOnCallingThread;
using engine::parallelSlices;

namespace {

constexpr int kBins = kFftSize / 2 + 1;

double hertzToMel(double hertz) {
  constexpr double kLinearStep = 200.0 / 3.0;
  constexpr double kLogStartHertz = 1000.0;
  const double logStartMel = kLogStartHertz / kLinearStep;
  const double logStep = std::log(6.4) / 27.0;
  if (hertz < kLogStartHertz) return hertz / kLinearStep;
  return logStartMel + std::log(hertz / kLogStartHertz) / logStep;
}

double melToHertz(double mel) {
  constexpr double kLinearStep = 200.0 / 3.0;
  constexpr double kLogStartHertz = 1000.0;
  const double logStartMel = kLogStartHertz / kLinearStep;
  const double logStep = std::log(6.4) / 27.0;
  if (mel < logStartMel) return mel * kLinearStep;
  return kLogStartHertz * std::exp(logStep * (mel - logStartMel));
}

// cos and -sin of the DFT for bins 0..200, [400][402] so one matrix product
// turns windowed frames into real and imaginary parts side by side.
const std::vector<float>& dftBasis() {
  static const std::vector<float> basis = [] {
    std::vector<float> values(static_cast<size_t>(kFftSize) * 2 * kBins);
    for (int n = 0; n < kFftSize; ++n) {
      const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kFftSize);
      for (int k = 0; k < kBins; ++k) {
        const double angle = 2.0 * std::numbers::pi * static_cast<double>((static_cast<long>(n) * k) % kFftSize) / kFftSize;
        values[static_cast<size_t>(n) * 2 * kBins + k] = static_cast<float>(window * std::cos(angle));
        values[static_cast<size_t>(n) * 2 * kBins + kBins + k] = static_cast<float>(-window * std::sin(angle));
      }
    }
    return values;
  }();
  return basis;
}

}  // namespace

std::vector<float> melFilterBank(int melBins) {
  std::vector<double> melHertz(static_cast<size_t>(melBins) + 2);
  const double top = hertzToMel(kSampleRate / 2.0);
  for (int i = 0; i < melBins + 2; ++i) melHertz[static_cast<size_t>(i)] = melToHertz(top * i / (melBins + 1));
  std::vector<float> bank(static_cast<size_t>(melBins) * kBins);
  for (int m = 0; m < melBins; ++m) {
    const double lower = melHertz[static_cast<size_t>(m)];
    const double centre = melHertz[static_cast<size_t>(m) + 1];
    const double upper = melHertz[static_cast<size_t>(m) + 2];
    const double norm = 2.0 / (upper - lower);
    for (int k = 0; k < kBins; ++k) {
      const double hertz = static_cast<double>(k) * kSampleRate / kFftSize;
      const double rising = (hertz - lower) / (centre - lower);
      const double falling = (upper - hertz) / (upper - centre);
      bank[static_cast<size_t>(m) * kBins + k] = static_cast<float>(std::max(0.0, std::min(rising, falling)) * norm);
    }
  }
  return bank;
}

LogMel logMelSpectrogram(const std::vector<float>& samples, int melBins, int padSamples, std::optional<float> loudest) {
  // The padding is virtual: samples past the input read as zeros.
  const long count = static_cast<long>(samples.size()) + std::max(0, padSamples);
  LogMel mel;
  mel.melBins = melBins;
  mel.frames = static_cast<int>(count / kHopLength);
  if (mel.frames == 0) return mel;
  const long half = kFftSize / 2;
  const auto sampleAt = [&](long index) -> float {
    if (count == 1) index = 0;
    while (index < 0 || index >= count) {
      if (index < 0) index = -index;
      if (index >= count) index = 2 * (count - 1) - index;
    }
    return index < static_cast<long>(samples.size()) ? samples[static_cast<size_t>(index)] : 0.0f;
  };
  const std::vector<float> bank = melFilterBank(melBins);
  mel.values.resize(static_cast<size_t>(melBins) * static_cast<size_t>(mel.frames));
  keepBlasOnCallingThread();
  // Blocks of frames go to the workers; each block's spectrum stays small
  // however long the recording is.
  constexpr int kBlockFrames = 256;
  const int blocks = (mel.frames + kBlockFrames - 1) / kBlockFrames;
  parallelSlices(blocks, 1, [&](long begin, long end) {
    std::vector<float> framed(static_cast<size_t>(kBlockFrames) * kFftSize);
    std::vector<float> spectrum(static_cast<size_t>(kBlockFrames) * 2 * kBins);
    std::vector<float> power(static_cast<size_t>(kBlockFrames) * kBins);
    for (long block = begin; block < end; ++block) {
      const int first = static_cast<int>(block) * kBlockFrames;
      const int frames = std::min(kBlockFrames, mel.frames - first);
      for (int f = 0; f < frames; ++f) {
        // Centred frames with reflected edges; the STFT's last frame is dropped.
        const long start = static_cast<long>(first + f) * kHopLength - half;
        float* row = framed.data() + static_cast<size_t>(f) * kFftSize;
        if (start >= 0 && start + kFftSize <= static_cast<long>(samples.size())) {
          std::copy_n(samples.data() + start, kFftSize, row);
        } else {
          for (long n = 0; n < kFftSize; ++n) row[n] = sampleAt(start + n);
        }
      }
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, frames, 2 * kBins, kFftSize, 1.0f, framed.data(), kFftSize,
                  dftBasis().data(), 2 * kBins, 0.0f, spectrum.data(), 2 * kBins);
      for (int f = 0; f < frames; ++f) {
        for (int k = 0; k < kBins; ++k) {
          const float re = spectrum[static_cast<size_t>(f) * 2 * kBins + static_cast<size_t>(k)];
          const float im = spectrum[static_cast<size_t>(f) * 2 * kBins + kBins + static_cast<size_t>(k)];
          power[static_cast<size_t>(f) * kBins + static_cast<size_t>(k)] = re * re + im * im;
        }
      }
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, melBins, frames, kBins, 1.0f, bank.data(), kBins,
                  power.data(), kBins, 0.0f, mel.values.data() + first, mel.frames);
    }
  });
  float highest = -1e30f;
  for (float& value : mel.values) {
    value = std::log10(std::max(value, 1e-10f));
    highest = std::max(highest, value);
  }
  mel.loudest = highest;
  const float floor = loudest.value_or(highest) - 8.0f;
  for (float& value : mel.values) value = (std::max(value, floor) + 4.0f) / 4.0f;
  return mel;
}

std::vector<float> LogMel::window(int frame, int validFrames) const {
  const int end = validFrames < 0 ? frames : std::min(frames, validFrames);
  std::vector<float> out(static_cast<size_t>(melBins) * kWindowFrames, 0.0f);
  for (int m = 0; m < melBins; ++m) {
    for (int t = 0; t < kWindowFrames; ++t) {
      const int source = frame + t;
      out[static_cast<size_t>(m) * kWindowFrames + t] =
          source < end ? values[static_cast<size_t>(m) * frames + source] : 0.0f;
    }
  }
  return out;
}

}  // namespace brevio::whisper
