#pragma once

#include "recording/FfmpegOwners.h"

#include <QString>

#include <vector>

namespace brevio::ffmpeg {

inline constexpr int kMonoRate = 16'000;

// Opens a local file through the file protocol alone, with plain audio and
// video demuxers only: no playlists, no concatenation lists, nothing that
// opens further files or connections on the file's behalf. A Core Audio file
// can be read as one whatever its name says. Null when it does not open.
Input openInput(const QString& path, bool forceCaf = false);

// The index of the first audio stream; -1 when there is none.
int firstAudioStream(const AVFormatContext* format);

// The container's length, else the stream's; NaN when neither is known.
double durationSeconds(const AVFormatContext* format, const AVStream* stream);

// A decoder opened for the stream; null when none can decode it.
Codec openDecoder(const AVStream* stream);

// Converts whatever the decoder produces, which may change mid-file, into
// 16 kHz mono floats.
class MonoResampler {
 public:
  MonoResampler() = default;
  ~MonoResampler();
  MonoResampler(const MonoResampler&) = delete;
  MonoResampler& operator=(const MonoResampler&) = delete;

  // False when the frame cannot be converted (a broken layout).
  bool convert(const AVFrame* frame, std::vector<float>* out);
  // What the resampler still holds at the end of the track.
  bool flush(std::vector<float>* out);

 private:
  bool matches(const AVFrame* frame) const;
  bool configure(const AVFrame* frame);
  bool run(const uint8_t** input, int count, std::vector<float>* out);

  Resampler m_resampler;
  int m_format = -1;
  int m_rate = 0;
  AVChannelLayout m_layout{};
};

}  // namespace brevio::ffmpeg
