#pragma once

#include <QVector>

namespace brevio {

// Input above full scale never reaches the model: a look-ahead peak limiter
// with a ceiling of about -1 dBFS brings it down first.
struct LimitedDecodeInput {
  QVector<float> samples;
  qsizetype overRange = 0;  // input samples with magnitude above 1.0
  float peak = 0;           // of the input
};

// Returns the input unchanged (no copy) when its peak is at most 1.0.
LimitedDecodeInput limitDecodeInput(const QVector<float>& samples);

// One gain in dB (0 or negative) per sample: falls at most 0.25 dB a sample
// ahead of a peak, holds for 240 samples after it and recovers at 1/120 dB a
// sample.
QVector<float> limiterGainCurve(const QVector<float>& samples);

}  // namespace brevio
