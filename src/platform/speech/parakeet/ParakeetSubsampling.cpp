#include "platform/speech/parakeet/ParakeetSubsampling.h"

#include "platform/speech/parakeet/EncoderProducts.h"

#include "platform/speech/engine/WorkerPool.h"
#include "platform/speech/engine/Blocks.h"

#include <algorithm>
#include <memory>

namespace brevio::parakeet {

namespace {

using engine::ceilDiv;

constexpr int kTaps = 9;  // 3 × 3
// Rows of a band's pointwise product: enough for the product to run at
// speed on one worker, few enough that the band's own rows stay in the
// worker's cache.
constexpr int kBandProductRows = 128;

// An AVX2 and FMA copy beside the plain one (the file is built at -O3 with
// contracted multiply-adds, so that these loops vectorise).
#define VECTOR_LOOP __attribute__((target_clones("arch=x86-64-v3", "default")))

// out[ch] = max(bias[ch] + Σk taps[k][ch] · values[k], 0): one point of the
// first convolution, whose single input channel feeds every output channel.
VECTOR_LOOP void firstConvolutionPoint(const float* taps, const float* bias, const float* values, int channels,
                                       float* __restrict out) {
  for (int ch = 0; ch < channels; ++ch) {
    float sum = bias[ch];
    for (int k = 0; k < kTaps; ++k) sum += taps[k * channels + ch] * values[k];
    out[ch] = std::max(sum, 0.0f);
  }
}

// out[ch] = bias[ch] + Σk taps[k][ch] · sources[k][ch]: one point of a
// depthwise convolution over all nine taps, those in the padding reading a
// row of zeros: a fixed count of sources, which the loop keeps in registers,
// runs faster here than skipping taps does.
VECTOR_LOOP void fullWindowDepthwisePoint(const float* taps, const float* bias, const float* const* sources,
                                          int channels, float* __restrict out) {
  const float* s[kTaps];
  std::copy_n(sources, kTaps, s);
  for (int ch = 0; ch < channels; ++ch) {
    float sum = bias[ch];
    for (int k = 0; k < kTaps; ++k) sum += taps[k * channels + ch] * s[k][ch];
    out[ch] = sum;
  }
}


// Runs body(first, last) over bands of `frames` rows of `features` points on
// the pool, as many bands as keep `threads` workers busy.
template <typename Body>
void forEachBand(int frames, int features, int threads, const Body& body) {
  const int widest = std::max(1, kBandProductRows / features);
  const int rows = std::clamp(ceilDiv(frames, threads), 1, widest);
  engine::parallelSlices(ceilDiv(frames, rows), 1, [&](long begin, long end) {
    for (long band = begin; band < end; ++band) {
      const int first = static_cast<int>(band) * rows;
      body(first, std::min(frames, first + rows));
    }
  });
}

}  // namespace

int halvedLength(int length) { return length <= 0 ? 0 : (length - 1) / 2 + 1; }

ParakeetSubsampling::ParakeetSubsampling(const WeightLoader& weights, const ParakeetConfig& config)
    : m_channels(config.subsamplingChannels),
      m_features(config.features),
      m_zeros(static_cast<size_t>(config.subsamplingChannels), 0.0f) {
  const std::string prefix = "encoder.pre_encode.";
  const int c = m_channels;
  m_first = channelTaps(weights, prefix + "conv.0");
  const int depthwiseIndex[2] = {2, 5};
  for (int s = 0; s < 2; ++s) {
    m_depthwise[s] = channelTaps(weights, prefix + "conv." + std::to_string(depthwiseIndex[s]));
    m_pointwise[s] = weights.linear(prefix + "conv." + std::to_string(depthwiseIndex[s] + 1), c, c, true, 2);
  }
  const int reduced = halvedLength(halvedLength(halvedLength(m_features)));
  engine::Linear published = weights.linear(prefix + "out", c * reduced, config.modelWidth, true);
  // Published for channel-major rows (c · reduced + f); ours are feature-major.
  m_out = published;
  for (int o = 0; o < config.modelWidth; ++o)
    for (int ch = 0; ch < c; ++ch)
      for (int f = 0; f < reduced; ++f)
        m_out.weight.floats[static_cast<size_t>(o) * c * reduced + static_cast<size_t>(f) * c + ch] =
            published.weight.floats[static_cast<size_t>(o) * c * reduced + static_cast<size_t>(ch) * reduced + f];
  // A band's pointwise product has a band's rows.
  for (engine::Linear* layer : {&m_pointwise[0], &m_pointwise[1]}) weights.prepare(*layer, kBandProductRows);
  weights.prepare(m_out, 1024);
}

ParakeetSubsampling::ChannelTaps ParakeetSubsampling::channelTaps(const WeightLoader& weights,
                                                                  const std::string& name) const {
  const int c = m_channels;
  const engine::Weights published = weights.tensor(name + ".weight", {c, 1, 3, 3});
  ChannelTaps conv;
  conv.taps.resize(static_cast<size_t>(kTaps) * c);
  for (int ch = 0; ch < c; ++ch)
    for (int k = 0; k < kTaps; ++k)
      conv.taps[static_cast<size_t>(k) * c + ch] = published[static_cast<size_t>(ch) * kTaps + k];
  conv.bias = weights.tensor(name + ".bias", {c});
  return conv;
}

void ParakeetSubsampling::firstStageRow(const MelFeatures& mel, int t, float* out) const {
  const int features = halvedLength(mel.features);
  for (int f = 0; f < features; ++f) {
    float values[kTaps];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const int ti = 2 * t + i - 1;
        const int fj = 2 * f + j - 1;
        const bool inside = ti >= 0 && ti < mel.frames && fj >= 0 && fj < mel.features;
        values[i * 3 + j] = inside ? mel.values[static_cast<size_t>(ti) * mel.features + fj] : 0.0f;
      }
    firstConvolutionPoint(m_first.taps.data(), m_first.bias.data(), values, m_channels,
                          out + static_cast<size_t>(f) * m_channels);
  }
}

template <typename RowOf>
void ParakeetSubsampling::depthwiseRow(int stage, Plane in, int t, const RowOf& rowOf, float* out) const {
  const int c = m_channels;
  const ChannelTaps& conv = m_depthwise[stage];
  const float* rows[3];
  for (int i = 0; i < 3; ++i) rows[i] = rowOf(2 * t + i - 1);
  const int features = halvedLength(in.features);
  for (int f = 0; f < features; ++f) {
    const float* sources[kTaps];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const int fj = 2 * f + j - 1;
        const bool inside = rows[i] != nullptr && fj >= 0 && fj < in.features;
        sources[i * 3 + j] = inside ? rows[i] + static_cast<size_t>(fj) * c : m_zeros.data();
      }
    fullWindowDepthwisePoint(conv.taps.data(), conv.bias.data(), sources, c, out + static_cast<size_t>(f) * c);
  }
}

void ParakeetSubsampling::secondStageBand(const MelFeatures& mel, int first, int last, float* out) const {
  const int c = m_channels;
  const Plane in{halvedLength(mel.frames), halvedLength(mel.features)};
  const int features = halvedLength(in.features);
  const size_t inRow = static_cast<size_t>(in.features) * c;
  // The first convolution's rows, made as the band reaches them: three
  // at a time are all a depthwise row reads, and its neighbour shares one.
  thread_local std::vector<float> recent, depthwise;
  recent.resize(3 * inRow);
  depthwise.resize(static_cast<size_t>(last - first) * features * c);
  int held[3] = {-1, -1, -1};
  const auto rowOf = [&](int ti) -> const float* {
    if (ti < 0 || ti >= in.frames) return nullptr;
    float* slot = recent.data() + static_cast<size_t>(ti % 3) * inRow;
    if (held[ti % 3] != ti) {
      firstStageRow(mel, ti, slot);
      held[ti % 3] = ti;
    }
    return slot;
  };
  for (int t = first; t < last; ++t)
    depthwiseRow(0, in, t, rowOf, depthwise.data() + static_cast<size_t>(t - first) * features * c);
  encoderLinearOnThisThread(depthwise.data(), (last - first) * features, m_pointwise[0],
                            out + static_cast<size_t>(first) * features * c, Gate::relu);
}

void ParakeetSubsampling::thirdStageBand(const float* second, Plane in, int first, int last, float* out) const {
  const int c = m_channels;
  const int features = halvedLength(in.features);
  const size_t inRow = static_cast<size_t>(in.features) * c;
  thread_local std::vector<float> depthwise;
  depthwise.resize(static_cast<size_t>(last - first) * features * c);
  const auto rowOf = [&](int ti) -> const float* {
    return ti < 0 || ti >= in.frames ? nullptr : second + static_cast<size_t>(ti) * inRow;
  };
  for (int t = first; t < last; ++t)
    depthwiseRow(1, in, t, rowOf, depthwise.data() + static_cast<size_t>(t - first) * features * c);
  encoderLinearOnThisThread(depthwise.data(), (last - first) * features, m_pointwise[1],
                            out + static_cast<size_t>(first) * features * c, Gate::relu);
}

std::vector<float> ParakeetSubsampling::forward(const MelFeatures& mel) const {
  const int c = m_channels;
  const Plane firstPlane{halvedLength(mel.frames), halvedLength(mel.features)};
  const Plane secondPlane{halvedLength(firstPlane.frames), halvedLength(firstPlane.features)};
  const Plane thirdPlane{halvedLength(secondPlane.frames), halvedLength(secondPlane.features)};
  if (thirdPlane.frames == 0) return {};
  // Every value of both planes is written by its band, so neither is
  // cleared first; the first convolution's output, the largest of all
  // (200 MB for a minute), only ever exists a few rows at a time.
  auto second = std::make_unique_for_overwrite<float[]>(static_cast<size_t>(secondPlane.frames) * secondPlane.features * c);
  // On OpenBLAS the bands are cut for the machine's processors whatever the
  // pool's size: the rows of a band's product decide how sgemm sums, and so
  // the bits on every thread count. oneDNN's products keep the pool's bands.
  const int threads = m_pointwise[0].product ? engine::workerThreads() : engine::tilePlanThreads();
  forEachBand(secondPlane.frames, secondPlane.features, threads,
              [&](int first, int last) { secondStageBand(mel, first, last, second.get()); });
  auto third = std::make_unique_for_overwrite<float[]>(static_cast<size_t>(thirdPlane.frames) * thirdPlane.features * c);
  forEachBand(thirdPlane.frames, thirdPlane.features, threads,
              [&](int first, int last) { thirdStageBand(second.get(), secondPlane, first, last, third.get()); });
  second.reset();
  std::vector<float> out;
  encoderLinear(third.get(), thirdPlane.frames, m_out, out);
  return out;
}

}  // namespace brevio::parakeet
