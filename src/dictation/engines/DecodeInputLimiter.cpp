#include "dictation/engines/DecodeInputLimiter.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace brevio {

namespace {

constexpr float kCeiling = 0.8913f;
constexpr float kAttackPerSample = 0.25f;
constexpr qsizetype kHoldSamples = 240;
constexpr float kReleasePerSample = 0.008333334f;

}  // namespace

QVector<float> limiterGainCurve(const QVector<float>& samples) {
  const qsizetype n = samples.size();
  QVector<float> gain(n, 0.0f);
  for (qsizetype i = 0; i < n; ++i) {
    const float magnitude = std::fabs(samples[i]);
    if (magnitude > kCeiling) gain[i] = 20.0f * std::log10(kCeiling / magnitude);
  }
  for (qsizetype i = n - 2; i >= 0; --i) gain[i] = std::min(gain[i], gain[i + 1] + kAttackPerSample);
  QVector<float> held(n, 0.0f);
  std::deque<qsizetype> window;
  for (qsizetype i = 0; i < n; ++i) {
    while (!window.empty() && gain[window.back()] >= gain[i]) window.pop_back();
    window.push_back(i);
    while (window.front() < i - kHoldSamples) window.pop_front();
    held[i] = gain[window.front()];
  }
  for (qsizetype i = 0; i + 1 < n; ++i) held[i + 1] = std::min(held[i + 1], held[i] + kReleasePerSample);
  return held;
}

LimitedDecodeInput limitDecodeInput(const QVector<float>& samples) {
  LimitedDecodeInput limited;
  limited.samples = samples;
  for (const float x : samples) {
    const float magnitude = std::fabs(x);
    if (magnitude > 1.0f) ++limited.overRange;
    limited.peak = std::max(limited.peak, magnitude);
  }
  if (limited.peak <= 1.0f) return limited;
  const QVector<float> gain = limiterGainCurve(samples);
  float* out = limited.samples.data();
  for (qsizetype i = 0; i < samples.size(); ++i) {
    if (gain[i] < 0) out[i] = samples[i] * std::pow(10.0f, gain[i] / 20.0f);
  }
  return limited;
}

}  // namespace brevio
