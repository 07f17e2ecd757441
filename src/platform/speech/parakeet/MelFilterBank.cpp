#include "platform/speech/parakeet/MelFilterBank.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace brevio::parakeet {

namespace {

// The Slaney scale as the toolkit's audio library writes it, operation for
// operation, so the centres round as its do.
constexpr double kLinearTop = 1000.0;                 // Hz; the scale is logarithmic above
constexpr double kHertzPerMel = 200.0 / 3.0;          // below it
const double kLinearTopMel = kLinearTop / kHertzPerMel;
const double kLogStep = std::log(6.4) / 27.0;

double hertzToMel(double hertz) {
  if (hertz < kLinearTop) return hertz / kHertzPerMel;
  return kLinearTopMel + std::log(hertz / kLinearTop) / kLogStep;
}

double melToHertz(double mel) {
  if (mel < kLinearTopMel) return kHertzPerMel * mel;
  return kLinearTop * std::exp(kLogStep * (mel - kLinearTopMel));
}

// `count` evenly spaced values from `first` to `last`, both included.
std::vector<double> evenlySpaced(double first, double last, int count) {
  std::vector<double> values(static_cast<size_t>(count));
  const double step = (last - first) / (count - 1);
  for (int i = 0; i < count; ++i) values[static_cast<size_t>(i)] = first + step * i;
  values.back() = last;
  return values;
}

}  // namespace

engine::Weights symmetricHannWindow(int length) {
  engine::Weights window(static_cast<size_t>(length), 1.0f);
  if (length < 2) return window;
  // In f32 throughout, step by step as the toolkit's tensor library computes
  // it: n times the angle step, its cosine, times −½, plus ½.
  const auto step = static_cast<float>(2.0 * std::numbers::pi / static_cast<double>(length - 1));
  for (int n = 0; n < length; ++n)
    window[static_cast<size_t>(n)] = std::cos(static_cast<float>(n) * step) * -0.5f + 0.5f;
  return window;
}

engine::Weights slaneyMelFilterBank(int features, int fftSize, int sampleRate) {
  const int bins = fftSize / 2 + 1;
  std::vector<double> centres = evenlySpaced(hertzToMel(0.0), hertzToMel(sampleRate / 2.0), features + 2);
  for (double& centre : centres) centre = melToHertz(centre);
  // Each bin's frequency as the audio library's FFT helper gives it: k / (n · (1 / rate)).
  std::vector<double> binHertz(static_cast<size_t>(bins));
  const double span = fftSize * (1.0 / sampleRate);
  for (int k = 0; k < bins; ++k) binHertz[static_cast<size_t>(k)] = k / span;
  engine::Weights bank(static_cast<size_t>(features) * bins);
  for (int m = 0; m < features; ++m) {
    const double low = centres[static_cast<size_t>(m)];
    const double middle = centres[static_cast<size_t>(m) + 1];
    const double high = centres[static_cast<size_t>(m) + 2];
    const double scale = 2.0 / (high - low);
    for (int k = 0; k < bins; ++k) {
      const double hertz = binHertz[static_cast<size_t>(k)];
      const double down = (hertz - low) / (middle - low);
      const double up = (high - hertz) / (high - middle);
      const auto triangle = static_cast<float>(std::max(0.0, std::min(down, up)));
      bank[static_cast<size_t>(m) * bins + k] = static_cast<float>(static_cast<double>(triangle) * scale);
    }
  }
  return bank;
}

}  // namespace brevio::parakeet
