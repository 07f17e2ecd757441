#pragma once

#include "recording/FfmpegInput.h"

#include <QString>

#include <memory>
#include <vector>

namespace brevio {

// Reads the first audio track of a local file as 16 kHz mono floats, in
// pieces, from any point: what a player needs to start at once wherever the
// user clicks, without decoding the whole recording first.
class AudioTrackReader {
 public:
  static constexpr int kSampleRate = ffmpeg::kMonoRate;

  // None when the file does not open, has no audio or no known length.
  static std::unique_ptr<AudioTrackReader> open(const QString& file);

  double duration() const { return m_duration; }
  // Reading goes on from the given second (clamped to the track); false when
  // the file cannot seek there.
  bool seek(double seconds);
  // Appends the next decoded piece; false at the end of the track.
  bool read(std::vector<float>* out);

 private:
  AudioTrackReader() = default;
  // The next converted frame into `out` (emptied first); false at the end.
  bool decodeNextPiece(std::vector<float>* out);

  ffmpeg::Input m_input;
  ffmpeg::Codec m_codec;
  ffmpeg::Packet m_packet;
  ffmpeg::Frame m_frame;
  std::unique_ptr<ffmpeg::MonoResampler> m_resampler;
  int m_stream = -1;
  double m_duration = 0;
  // Samples before this one (counted from the track's start) are dropped:
  // a seek lands on the packet before the point asked for.
  std::int64_t m_skipUntil = 0;
  std::int64_t m_position = -1;  // the sample the next piece starts at; -1 until a packet told it
  bool m_decoderEnded = false;
  bool m_resamplerFlushed = false;
};

}  // namespace brevio
