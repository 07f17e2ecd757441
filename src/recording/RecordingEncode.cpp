// The AAC encoding of a finished meeting (part of the recordings store).

#include "recording/RecordingStore.h"

#include "platform/core/Log.h"
#include "recording/FfmpegOwners.h"

#include <QFile>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace brevio {

BREVIO_DECLARE_LOG_CATEGORY(lcRecordings)

namespace {

constexpr int kSampleRate = 16'000;
// Medium quality for speech at 16 kHz mono.
constexpr int64_t kBitRate = 32'000;

bool isPlainName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Moves every packet the encoder has ready into the file.
bool drainPackets(AVCodecContext* codec, AVFormatContext* format, AVStream* stream, AVPacket* packet) {
  while (true) {
    const int received = avcodec_receive_packet(codec, packet);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
    if (received < 0) return false;
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    const int written = av_interleaved_write_frame(format, packet);
    av_packet_unref(packet);
    if (written < 0) return false;
  }
}

// Reads about ten seconds of the track at a time into the encoder.
constexpr int64_t kReadSamples = 160'000;

bool encodeInto(const QString& path, const TrackSource& track) {
  AVFormatContext* rawFormat = nullptr;
  if (avformat_alloc_output_context2(&rawFormat, nullptr, "ipod", nullptr) < 0 || !rawFormat) return false;
  ffmpeg::Output format(rawFormat);

  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!encoder) return false;
  ffmpeg::Codec codec(avcodec_alloc_context3(encoder));
  if (!codec) return false;
  codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
  codec->sample_rate = kSampleRate;
  codec->bit_rate = kBitRate;
  codec->time_base = AVRational{1, kSampleRate};
  av_channel_layout_default(&codec->ch_layout, 1);
  if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(codec.get(), encoder, nullptr) < 0) return false;

  AVStream* stream = avformat_new_stream(format.get(), nullptr);
  if (!stream || avcodec_parameters_from_context(stream->codecpar, codec.get()) < 0) return false;
  stream->time_base = AVRational{1, kSampleRate};

  // Only the file protocol: the path is ours, never a URL.
  const QByteArray url = "file:" + QFile::encodeName(path);
  if (avio_open(&format->pb, url.constData(), AVIO_FLAG_WRITE) < 0) return false;
  if (avformat_write_header(format.get(), nullptr) < 0) return false;

  ffmpeg::Frame frame(av_frame_alloc());
  ffmpeg::Packet packet(av_packet_alloc());
  if (!frame || !packet) return false;
  const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;

  const int64_t total = track.size();
  QVector<float> samples;
  int64_t samplesFrom = 0;
  int64_t position = 0;
  while (position < total) {
    if (position >= samplesFrom + samples.size()) {
      samplesFrom = position;
      samples = track.read(position, position + kReadSamples);
      if (samples.isEmpty()) return false;
    }
    const auto count = int(std::min<int64_t>(frameSize, samplesFrom + samples.size() - position));
    av_frame_unref(frame.get());
    frame->nb_samples = count;
    frame->format = codec->sample_fmt;
    frame->sample_rate = kSampleRate;
    if (av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout) < 0) return false;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return false;
    auto* channel = reinterpret_cast<float*>(frame->data[0]);
    std::copy_n(samples.constBegin() + (position - samplesFrom), count, channel);
    frame->pts = position;
    if (avcodec_send_frame(codec.get(), frame.get()) < 0) return false;
    if (!drainPackets(codec.get(), format.get(), stream, packet.get())) return false;
    position += count;
  }
  if (avcodec_send_frame(codec.get(), nullptr) < 0) return false;
  if (!drainPackets(codec.get(), format.get(), stream, packet.get())) return false;
  if (av_write_trailer(format.get()) < 0) return false;
  return avio_closep(&format->pb) >= 0;
}

}  // namespace

std::optional<QString> encodeRecording(std::span<const float> samples, const QString& name) {
  return encodeRecording(*trackInMemory(QVector<float>(samples.begin(), samples.end())), name);
}

std::optional<QString> encodeRecording(const TrackSource& samples, const QString& name) {
  if (samples.empty()) return std::nullopt;
  if (!isPlainName(name)) {
    qCWarning(lcRecordings) << "refusing to encode a recording under a name that is not a plain file name";
    return std::nullopt;
  }
  const QString folder = recordingsFolder();
  const QString finalPath = folder + QLatin1Char('/') + name + QStringLiteral(".m4a");
  const QString tempPath = finalPath + QStringLiteral(".tmp");
  QFile::remove(tempPath);

  // Create the file owner-only before the muxer opens it, so the audio is
  // never readable by anyone else, not even for a moment.
  const QByteArray nativeTemp = QFile::encodeName(tempPath);
  const int fd = ::open(nativeTemp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  ::close(fd);

  if (!encodeInto(tempPath, samples) || ::rename(nativeTemp.constData(), QFile::encodeName(finalPath).constData()) != 0) {
    QFile::remove(tempPath);
    return std::nullopt;
  }
  return finalPath;
}

}  // namespace brevio
