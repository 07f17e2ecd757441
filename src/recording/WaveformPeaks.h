#pragma once

#include "audio/TrackSource.h"

#include <QString>
#include <QVector>

#include <optional>
#include <span>

namespace brevio {

// The loudness outline of a recording: one value per bar, from 0.12 (quiet)
// to 1 (the loudest window), and the recording's length.
namespace WaveformPeaks {

struct Result {
  QVector<double> peaks;
  double seconds = 0;
  bool operator==(const Result&) const = default;
};

inline constexpr int kWindowSamples = 4096;
inline constexpr double kFloor = 0.12;

// Square roots of each value over the largest, kept within 0.12...1; all
// 0.12 when everything is (nearly) silent. Values that are not finite count
// as silence.
QVector<double> normalise(QVector<double> values);
// `count` windows of at most 4096 samples, evenly spread.
Result ofSamples(std::span<const float> samples, int count, double sampleRate);
// The same over a track, reading only the windows it measures.
Result ofTrack(const TrackSource& track, int count, double sampleRate);
// The same over a file's first audio track, read at `count` evenly spread
// places; none when the file has no readable audio or no length. Blocks.
std::optional<Result> ofFile(const QString& file, int count);

}  // namespace WaveformPeaks

}  // namespace brevio
