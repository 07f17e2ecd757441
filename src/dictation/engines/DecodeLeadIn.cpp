#include "dictation/engines/DecodeLeadIn.h"

#include "dictation/TakeAudioMeasure.h"

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr qsizetype kWindowSamples = 160;

// Where the first window above the speech floor begins, or the take's size.
qsizetype firstVoicedWindow(const QVector<float>& samples) {
  for (qsizetype start = 0; start < samples.size(); start += kWindowSamples) {
    const qsizetype end = std::min(start + kWindowSamples, samples.size());
    double sum = 0;
    for (qsizetype i = start; i < end; ++i) sum += double(samples[i]) * samples[i];
    if (std::sqrt(sum / double(end - start)) > kSpeechFloor) return start;
  }
  return samples.size();
}

}  // namespace

QVector<float> withDecodeLeadIn(const QVector<float>& samples) {
  const qsizetype voiced = firstVoicedWindow(samples);
  if (voiced >= kDecodeLeadInSamples || voiced >= samples.size()) return samples;
  QVector<float> padded(kDecodeLeadInSamples - voiced, 0.0f);
  padded += samples;
  return padded;
}

}  // namespace brevio
