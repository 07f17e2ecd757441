#include "audio/SampleConverter.h"

#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace brevio {

std::unique_ptr<SampleConverter> SampleConverter::make(double inputRate, int inputChannels) {
  if (!(inputRate > 0) || inputChannels < 1 || inputRate > 1e6) return nullptr;
  AVChannelLayout in;
  av_channel_layout_default(&in, inputChannels);
  AVChannelLayout out;
  av_channel_layout_default(&out, 1);
  SwrContext* context = nullptr;
  const int rate = static_cast<int>(std::lround(inputRate));
  if (swr_alloc_set_opts2(&context, &out, AV_SAMPLE_FMT_FLT, kTargetRate, &in, AV_SAMPLE_FMT_FLT, rate, 0, nullptr) <
          0 ||
      swr_init(context) < 0) {
    swr_free(&context);
    av_channel_layout_uninit(&in);
    return nullptr;
  }
  av_channel_layout_uninit(&in);
  return std::unique_ptr<SampleConverter>(new SampleConverter(inputRate, inputChannels, context));
}

SampleConverter::SampleConverter(double inputRate, int inputChannels, SwrContext* context)
    : m_inputRate(inputRate), m_inputChannels(inputChannels), m_context(context) {}

SampleConverter::~SampleConverter() { swr_free(&m_context); }

long SampleConverter::outputCapacity(long frames, double inputRate) {
  return static_cast<long>(double(frames) * double(kTargetRate) / inputRate + 16);
}

std::vector<float> SampleConverter::convert(const float* interleaved, long frames) {
  if (frames <= 0 || !interleaved) return {};
  const int capacity = swr_get_out_samples(m_context, static_cast<int>(frames));
  if (capacity <= 0) return {};
  std::vector<float> output(static_cast<std::size_t>(capacity));
  auto* out = reinterpret_cast<uint8_t*>(output.data());
  const auto* in = reinterpret_cast<const uint8_t*>(interleaved);
  const int converted = swr_convert(m_context, &out, capacity, &in, static_cast<int>(frames));
  if (converted <= 0) return {};
  output.resize(static_cast<std::size_t>(converted));
  return output;
}

}  // namespace brevio
