#include "dictation/TakeAudioMeasure.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace brevio {

TakeAudioMeasure measureTakeAudio(std::span<const float> samples, double sampleRate) {
  TakeAudioMeasure measure;
  const long n = long(samples.size());
  if (n == 0 || !(sampleRate > 0)) return measure;

  const long window = std::max(1L, long(sampleRate * 0.1));
  double total = 0;
  float peak = 0;
  long voicedWindows = 0;
  for (long start = 0; start < n; start += window) {
    const long end = std::min(start + window, n);
    double sum = 0;
    for (long i = start; i < end; ++i) {
      const double sample = samples[std::size_t(i)];
      sum += sample * sample;
      peak = std::max(peak, std::fabs(float(sample)));
    }
    total += sum;
    if (float(std::sqrt(sum / double(end - start))) > kSpeechFloor) ++voicedWindows;
  }
  measure.rms = float(std::sqrt(total / double(n)));
  measure.peak = peak;
  measure.voicedSeconds = 0.1 * double(voicedWindows);
  measure.seconds = double(n) / sampleRate;

  const long frame = std::max(1L, long(sampleRate * 0.05));
  const long hop = std::max(1L, long(sampleRate * 0.025));
  if (n < frame) return measure;
  std::vector<float> levels;
  for (long start = 0; start + frame <= n; start += hop) {
    double sum = 0;
    for (long i = start; i < start + frame; ++i) sum += double(samples[std::size_t(i)]) * samples[std::size_t(i)];
    levels.push_back(float(std::sqrt(sum / double(frame))));
  }
  std::vector<float> sorted = levels;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t m = sorted.size();
  measure.floor = sorted[std::min(m - 1, std::size_t(double(m) * 0.1))];
  const float gate = std::max(measure.floor * 1.9952624f, kSpeechFloor);
  long run = 0;
  double voicedSum = 0;
  for (float level : levels) {
    if (level > gate) {
      ++measure.voicedFrames;
      ++run;
      measure.longestVoicedRun = std::max(measure.longestVoicedRun, run);
      voicedSum += double(level) * level;
    } else {
      run = 0;
    }
  }
  if (measure.voicedFrames > 0) measure.voicedRMS = float(std::sqrt(voicedSum / double(measure.voicedFrames)));
  return measure;
}

}  // namespace brevio
