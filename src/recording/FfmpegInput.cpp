#include "recording/FfmpegInput.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <cmath>

namespace brevio::ffmpeg {

namespace {

constexpr char kAllowedDemuxers[] =
    "mov,mp4,m4a,3gp,3g2,mj2,mp3,wav,aiff,flac,caf,ogg,matroska,webm,avi,asf,aac,ac3,eac3,amr,au,w64,wv";

}  // namespace

Input openInput(const QString& path, bool forceCaf) {
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return nullptr;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", kAllowedDemuxers, 0);
  const AVInputFormat* forced = forceCaf ? av_find_input_format("caf") : nullptr;
  const QByteArray url = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
  const int opened = avformat_open_input(&raw, url.constData(), forced, &options);
  av_dict_free(&options);
  if (opened < 0) return nullptr;  // avformat_open_input frees the context on failure
  Input input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return nullptr;
  return input;
}

int firstAudioStream(const AVFormatContext* format) {
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return int(i);
  }
  return -1;
}

double durationSeconds(const AVFormatContext* format, const AVStream* stream) {
  if (format->duration != AV_NOPTS_VALUE && format->duration > 0) return double(format->duration) / AV_TIME_BASE;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) return double(stream->duration) * av_q2d(stream->time_base);
  return std::nan("");
}

Codec openDecoder(const AVStream* stream) {
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!decoder) return nullptr;
  Codec codec(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0 ||
      avcodec_open2(codec.get(), decoder, nullptr) < 0)
    return nullptr;
  return codec;
}

MonoResampler::~MonoResampler() { av_channel_layout_uninit(&m_layout); }

bool MonoResampler::convert(const AVFrame* frame, std::vector<float>* out) {
  if (!matches(frame) && !configure(frame)) return false;
  return run(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples, out);
}

bool MonoResampler::flush(std::vector<float>* out) { return !m_resampler || run(nullptr, 0, out); }

bool MonoResampler::matches(const AVFrame* frame) const {
  return m_resampler && frame->format == m_format && frame->sample_rate == m_rate &&
         av_channel_layout_compare(&frame->ch_layout, &m_layout) == 0;
}

bool MonoResampler::configure(const AVFrame* frame) {
  if (frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0) return false;
  AVChannelLayout input{};
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&input, frame->ch_layout.nb_channels);
  else if (av_channel_layout_copy(&input, &frame->ch_layout) < 0)
    return false;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  SwrContext* raw = nullptr;
  const int made = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, kMonoRate, &input,
                                       AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&input);
  if (made < 0 || !raw) return false;
  std::unique_ptr<SwrContext, ResamplerFree> resampler(raw);
  if (swr_init(resampler.get()) < 0) return false;
  m_resampler = std::move(resampler);
  m_format = frame->format;
  m_rate = frame->sample_rate;
  av_channel_layout_uninit(&m_layout);
  return av_channel_layout_copy(&m_layout, &frame->ch_layout) >= 0;
}

bool MonoResampler::run(const uint8_t** input, int count, std::vector<float>* out) {
  const int capacity = swr_get_out_samples(m_resampler.get(), count);
  if (capacity < 0) return false;
  out->resize(size_t(capacity) + 16);
  auto* target = reinterpret_cast<uint8_t*>(out->data());
  const int produced = swr_convert(m_resampler.get(), &target, int(out->size()), input, count);
  if (produced < 0) return false;
  out->resize(size_t(produced));
  return true;
}

}  // namespace brevio::ffmpeg
