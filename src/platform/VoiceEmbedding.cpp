#include "platform/VoiceEmbedding.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace brevio {

namespace {

constexpr int kBands = SpeechFrames::kBands;
using Shape = std::array<double, kBands>;

// The frame's band energies with the frame's mean taken out.
Shape spectralShape(const SpeechFrames& frames, int frame) {
  const auto bands = frames.bands(frame);
  double mean = 0;
  for (float v : bands) mean += v;
  mean /= kBands;
  Shape shape{};
  for (int b = 0; b < kBands; ++b) shape[static_cast<std::size_t>(b)] = bands[static_cast<std::size_t>(b)] - mean;
  return shape;
}

}  // namespace

std::vector<float> unitLength(std::span<const float> values) {
  double sum = 0;
  for (float v : values) sum += double(v) * double(v);
  const double norm = std::sqrt(sum);
  if (values.empty() || norm <= 1e-9) return {};
  std::vector<float> out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = static_cast<float>(values[i] / norm);
  return out;
}

float cosineDistance(std::span<const float> a, std::span<const float> b) {
  if (a.empty() || b.empty() || a.size() != b.size()) return 2;
  float dot = 0, na = 0, nb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  if (na <= 0 || nb <= 0) return 1;
  return std::clamp(1.0f - dot / (std::sqrt(na) * std::sqrt(nb)), 0.0f, 2.0f);
}

std::vector<float> voiceEmbedding(const SpeechFrames& frames, const std::vector<bool>& voiced, int first, int end) {
  first = std::max(first, 0);
  end = std::min({end, frames.count, static_cast<int>(voiced.size())});
  Shape sum{}, squares{}, deltaSquares{};
  int count = 0, deltas = 0;
  Shape previous{};
  bool hasPrevious = false;
  for (int f = first; f < end; ++f) {
    if (!voiced[static_cast<std::size_t>(f)]) {
      hasPrevious = false;
      continue;
    }
    const Shape shape = spectralShape(frames, f);
    for (std::size_t b = 0; b < shape.size(); ++b) {
      sum[b] += shape[b];
      squares[b] += shape[b] * shape[b];
      if (hasPrevious) {
        const double d = shape[b] - previous[b];
        deltaSquares[b] += d * d;
      }
    }
    if (hasPrevious) ++deltas;
    previous = shape;
    hasPrevious = true;
    ++count;
  }
  if (count < kMinimumEmbeddingFrames) return {};
  std::vector<float> stats(kVoiceEmbeddingSize);
  for (std::size_t b = 0; b < kBands; ++b) {
    const double mean = sum[b] / count;
    stats[b] = static_cast<float>(mean);
    stats[kBands + b] = static_cast<float>(std::sqrt(std::max(squares[b] / count - mean * mean, 0.0)));
    stats[2 * kBands + b] = static_cast<float>(deltas > 0 ? std::sqrt(deltaSquares[b] / deltas) : 0.0);
  }
  return unitLength(stats);
}

}  // namespace brevio
