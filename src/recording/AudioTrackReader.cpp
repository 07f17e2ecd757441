#include "recording/AudioTrackReader.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace brevio {

using namespace ffmpeg;

std::unique_ptr<AudioTrackReader> AudioTrackReader::open(const QString& file) {
  if (!QFileInfo(file).isFile()) return nullptr;
  std::unique_ptr<AudioTrackReader> reader(new AudioTrackReader());
  reader->m_input = openInput(file);
  if (!reader->m_input) return nullptr;
  reader->m_stream = firstAudioStream(reader->m_input.get());
  if (reader->m_stream < 0) return nullptr;
  const AVStream* stream = reader->m_input->streams[reader->m_stream];
  reader->m_duration = durationSeconds(reader->m_input.get(), stream);
  if (!std::isfinite(reader->m_duration) || reader->m_duration <= 0) return nullptr;
  reader->m_codec = openDecoder(stream);
  reader->m_packet.reset(av_packet_alloc());
  reader->m_frame.reset(av_frame_alloc());
  if (!reader->m_codec || !reader->m_packet || !reader->m_frame) return nullptr;
  reader->m_resampler = std::make_unique<MonoResampler>();
  return reader;
}

bool AudioTrackReader::seek(double seconds) {
  const double clamped = std::clamp(std::isnan(seconds) ? 0.0 : seconds, 0.0, m_duration);
  const AVStream* stream = m_input->streams[m_stream];
  const int64_t target =
      av_rescale_q(int64_t(clamped * AV_TIME_BASE), AVRational{1, AV_TIME_BASE}, stream->time_base);
  if (av_seek_frame(m_input.get(), m_stream, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
  avcodec_flush_buffers(m_codec.get());
  m_resampler = std::make_unique<MonoResampler>();
  m_skipUntil = std::llround(clamped * kSampleRate);
  m_position = -1;
  m_decoderEnded = false;
  m_resamplerFlushed = false;
  return true;
}

bool AudioTrackReader::read(std::vector<float>* out) {
  std::vector<float> piece;
  if (!decodeNextPiece(&piece)) {
    if (m_resamplerFlushed) return false;
    m_resamplerFlushed = true;
    m_resampler->flush(&piece);
    if (piece.empty()) return false;
  }
  // Whatever lies before the point sought is cut off, so playback starts
  // on the very sample the user asked for.
  const std::int64_t start = m_position < 0 ? m_skipUntil : m_position;
  const std::int64_t drop = std::clamp<std::int64_t>(m_skipUntil - start, 0, std::int64_t(piece.size()));
  m_position = start + std::int64_t(piece.size());
  out->insert(out->end(), piece.begin() + drop, piece.end());
  return true;
}

bool AudioTrackReader::decodeNextPiece(std::vector<float>* out) {
  while (true) {
    if (avcodec_receive_frame(m_codec.get(), m_frame.get()) >= 0) {
      if (m_position < 0 && m_frame->best_effort_timestamp != AV_NOPTS_VALUE) {
        const double at = double(m_frame->best_effort_timestamp) * av_q2d(m_input->streams[m_stream]->time_base);
        m_position = std::max<std::int64_t>(0, std::llround(at * kSampleRate));
      }
      // A frame the resampler cannot take (a broken layout) is skipped, as
      // a damaged packet is.
      const bool taken = m_resampler->convert(m_frame.get(), out);
      av_frame_unref(m_frame.get());
      if (taken && !out->empty()) return true;
      out->clear();
      continue;
    }
    if (m_decoderEnded) return false;
    if (av_read_frame(m_input.get(), m_packet.get()) < 0) {
      // The decoder still holds the last frames until told the track ended.
      avcodec_send_packet(m_codec.get(), nullptr);
      m_decoderEnded = true;
      continue;
    }
    // A damaged packet is refused by the decoder and dropped.
    if (m_packet->stream_index == m_stream) avcodec_send_packet(m_codec.get(), m_packet.get());
    av_packet_unref(m_packet.get());
  }
}

}  // namespace brevio
