#include "speech/whisper/SpokenLanguage.h"

#include <cmath>

namespace brevio {

namespace {
constexpr qsizetype kMinimumDetectionInput = 64000;
constexpr double kConfidenceFloor = 0.5;
constexpr qsizetype kLoudnessWindow = 480000;
constexpr qsizetype kLoudnessStep = 160000;
constexpr float kLoudnessFloor = 0.01f;
constexpr qsizetype kSeedWindow = 480000;
constexpr qsizetype kSeedMinimum = 16000;
}  // namespace

QCoro::Task<std::optional<QString>> detectSpokenLanguage(QVector<float> samples, PipelineHandle pipeline) {
  if (!pipeline || samples.size() < kMinimumDetectionInput) co_return std::nullopt;
  if (samples.size() > kLanguageDetectionSamples) samples = samples.mid(samples.size() - kLanguageDetectionSamples);
  LanguageDetection detection;
  try {
    detection = co_await pipeline->detectLanguage(std::move(samples));
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  if (detection.logProbabilities.isEmpty()) co_return std::nullopt;
  auto best = detection.logProbabilities.cbegin();
  for (auto it = detection.logProbabilities.cbegin(); it != detection.logProbabilities.cend(); ++it)
    if (it->second > best->second) best = it;
  if (std::exp(static_cast<double>(best->second)) < kConfidenceFloor) co_return std::nullopt;
  co_return best->first;
}

std::optional<SampleRange> loudestWindow(const QVector<float>& samples) {
  const qsizetype n = samples.size();
  if (n == 0) return std::nullopt;
  const qsizetype window = n < kLoudnessWindow ? n : kLoudnessWindow;
  const qsizetype step = kLoudnessStep;
  std::optional<SampleRange> best;
  float bestRms = -1;
  for (qsizetype start = 0; start <= n - window; start += step) {
    float sum = 0;
    for (qsizetype i = start; i < start + window; ++i) sum += samples[i] * samples[i];
    const float rms = std::sqrt(sum / static_cast<float>(window));
    if (rms > bestRms) {
      bestRms = rms;
      best = SampleRange{start, start + window};
    }
    if (window == n) break;
  }
  if (!best || bestRms <= kLoudnessFloor) return std::nullopt;
  return best;
}

QVector<SampleRange> seedWindows(qsizetype sampleCount) {
  QVector<SampleRange> windows;
  if (sampleCount < kSeedMinimum) return windows;
  for (qsizetype start = 0; start < sampleCount; start += kSeedWindow)
    windows.push_back({start, std::min(sampleCount, start + kSeedWindow)});
  return windows;
}

}  // namespace brevio
