#pragma once

#include <cmath>
#include <optional>
#include <vector>

namespace brevio::whisper {

inline constexpr int kSampleRate = 16000;
inline constexpr int kFftSize = 400;     // 25 ms
inline constexpr int kHopLength = 160;   // 10 ms
inline constexpr int kWindowSamples = 30 * kSampleRate;
inline constexpr int kWindowFrames = kWindowSamples / kHopLength;  // 3000
inline constexpr double kSecondsPerFrame = static_cast<double>(kHopLength) / kSampleRate;

// The log-mel frame nearest `seconds`.
inline int frameAt(double seconds) { return static_cast<int>(std::lround(seconds / kSecondsPerFrame)); }

// The mel filter bank (slaney scale and area normalisation) of `melBins`
// bands over the 201 bins of a 400-point spectrum at 16 kHz, row-major.
std::vector<float> melFilterBank(int melBins);

// A log-mel spectrogram, [melBins][frames] row-major.
struct LogMel {
  int melBins = 0;
  int frames = 0;
  std::vector<float> values;
  float loudest = 0;  // the highest log10 band power, which the floor is measured from

  // A 3000-frame window starting at `frame`, zero-padded past the end; with
  // `validFrames`, frames from there on read as zero too.
  std::vector<float> window(int frame, int validFrames = -1) const;
};

// Whisper's front end: a centred STFT with a periodic Hann window and
// reflected edges, power spectrum, mel bands, log10 floored 8 below the
// maximum, scaled as (x + 4) / 4. One frame per 160 samples; `padSamples`
// zeros are appended first (the transcriber adds one 30 s window). With
// `loudest` the floor is measured from it instead (a part of a recording
// scaled as the whole recording is).
LogMel logMelSpectrogram(const std::vector<float>& samples, int melBins, int padSamples = 0,
                         std::optional<float> loudest = std::nullopt);

}  // namespace brevio::whisper
