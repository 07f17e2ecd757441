#include "recording/WaveformPeaks.h"

#include "recording/AudioImport.h"

#include <algorithm>
#include <cmath>

namespace brevio::WaveformPeaks {

namespace {

double rms(std::span<const float> window) {
  if (window.empty()) return 0;
  double sum = 0;
  for (const float sample : window) sum += double(sample) * double(sample);
  return std::sqrt(sum / double(window.size()));
}

}  // namespace

QVector<double> normalise(QVector<double> values) {
  double largest = 0;
  for (double& value : values) {
    if (!std::isfinite(value)) value = 0;
    largest = std::max(largest, value);
  }
  for (double& value : values)
    value = largest > 0.00001 ? std::clamp(std::sqrt(value / largest), kFloor, 1.0) : kFloor;
  return values;
}

Result ofSamples(std::span<const float> samples, int count, double sampleRate) {
  QVector<double> values;
  const size_t n = samples.size();
  for (int i = 0; i < count; ++i) {
    const size_t start = size_t(double(i) * double(n) / double(count));
    const size_t length = start < n ? std::min<size_t>(kWindowSamples, n - start) : 0;
    values << rms(samples.subspan(std::min(start, n), length));
  }
  return Result{normalise(values), sampleRate > 0 ? double(n) / sampleRate : 0};
}

std::optional<Result> ofFile(const QString& file, int count) {
  const std::optional<AudioImport::Loudness> loudness = AudioImport::windowLoudness(file, count, kWindowSamples);
  if (!loudness || loudness->seconds <= 0) return std::nullopt;
  return Result{normalise(loudness->rms), loudness->seconds};
}

}  // namespace brevio::WaveformPeaks
