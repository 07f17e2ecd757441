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

namespace {

// The bars of `n` samples whose windows `window(start, length)` measures.
template <typename Window>
Result barsOf(size_t n, int count, double sampleRate, const Window& window) {
  QVector<double> values;
  for (int i = 0; i < count; ++i) {
    const size_t start = size_t(double(i) * double(n) / double(count));
    const size_t length = start < n ? std::min<size_t>(kWindowSamples, n - start) : 0;
    values << window(std::min(start, n), length);
  }
  return Result{normalise(values), sampleRate > 0 ? double(n) / sampleRate : 0};
}

}  // namespace

Result ofSamples(std::span<const float> samples, int count, double sampleRate) {
  return barsOf(samples.size(), count, sampleRate,
                [samples](size_t start, size_t length) { return rms(samples.subspan(start, length)); });
}

Result ofTrack(const TrackSource& track, int count, double sampleRate) {
  return barsOf(size_t(track.size()), count, sampleRate, [&track](size_t start, size_t length) {
    const QVector<float> window = track.read(qint64(start), qint64(start + length));
    return rms(std::span<const float>(window.constData(), size_t(window.size())));
  });
}

std::optional<Result> ofFile(const QString& file, int count) {
  const std::optional<AudioImport::Loudness> loudness = AudioImport::windowLoudness(file, count, kWindowSamples);
  if (!loudness || loudness->seconds <= 0) return std::nullopt;
  return Result{normalise(loudness->rms), loudness->seconds};
}

}  // namespace brevio::WaveformPeaks
