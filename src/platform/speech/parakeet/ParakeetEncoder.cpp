#include "platform/speech/parakeet/ParakeetEncoder.h"

#include "platform/speech/parakeet/Activations.h"
#include "platform/speech/parakeet/DepthwiseConvolution.h"
#include "platform/speech/parakeet/EncoderProducts.h"
#include "platform/speech/parakeet/RelativeAttention.h"
#include "platform/speech/engine/WorkerPool.h"
#include "platform/speech/engine/Blocks.h"

#include <algorithm>
#include <cmath>

namespace brevio::parakeet {

namespace {

using engine::ceilDiv;

constexpr double kBatchNormEpsilon = 1e-5;
// The rows the encoder's products mostly see: half a minute of frames.
constexpr int kTypicalFrames = 375;
// Inputs up to this many frames (64 s, past the longest window a long
// recording is cut into) take their attention's projected positions from a
// table made at load, unless the model's own table of positions is shorter.
constexpr int kTabledFrames = 800;
// The most frames of one band of the convolution module: its edges, which
// both neighbours gate, are a small part of it.
constexpr int kConvolutionBand = 32;


void halve(engine::Linear& layer) {
  for (float& w : layer.weight.floats) w *= 0.5f;
  for (float& b : layer.bias) b *= 0.5f;
}

}  // namespace

int encodedLength(int melFrames) { return halvedLength(halvedLength(halvedLength(melFrames))); }

ParakeetEncoder::ParakeetEncoder(const WeightLoader& weights, const ParakeetConfig& config)
    : m_config(config), m_subsampling(weights, config) {
  m_layers.reserve(static_cast<size_t>(config.layers));
  for (int n = 0; n < config.layers; ++n) m_layers.push_back(layer(weights, "encoder.layers." + std::to_string(n) + "."));
  // A frame's relative positions are the same rows for every input length,
  // so each layer's projection of them is made once: for a minute it is a
  // twelfth of the layer's products.
  m_tabledFrames = std::min(kTabledFrames, config.positionLimit);
  const std::vector<float> embeddings = relativePositions(m_tabledFrames, config.modelWidth);
  for (Layer& layer : m_layers)
    encoderLinear(embeddings.data(), 2 * m_tabledFrames - 1, layer.position, layer.tabledPositions);
}

ParakeetEncoder::FeedForward ParakeetEncoder::feedForward(const WeightLoader& weights, const std::string& prefix,
                                                          const std::string& name) const {
  const int d = m_config.modelWidth;
  FeedForward block;
  block.norm = weights.norm(prefix + "norm_" + name, d);
  block.up = weights.linear(prefix + name + ".linear1", d, m_config.feedForwardWidth, m_config.useBias);
  block.down = weights.linear(prefix + name + ".linear2", m_config.feedForwardWidth, d, m_config.useBias);
  halve(block.down);
  weights.prepareInHalves(block.up, kTypicalFrames);
  weights.prepareInHalves(block.down, kTypicalFrames);
  return block;
}

ParakeetEncoder::Layer ParakeetEncoder::layer(const WeightLoader& weights, const std::string& prefix) const {
  const int d = m_config.modelWidth;
  const int headWidth = d / m_config.heads;
  const bool bias = m_config.useBias;
  Layer layer;
  layer.first = feedForward(weights, prefix, "feed_forward1");
  layer.attentionNorm = weights.norm(prefix + "norm_self_att", d);
  const std::string attention = prefix + "self_attn.";
  layer.queryKeyValue = stackedOutputs({weights.linear(attention + "linear_q", d, d, bias),
                                        weights.linear(attention + "linear_k", d, d, bias),
                                        weights.linear(attention + "linear_v", d, d, bias)});
  layer.position = weights.linear(attention + "linear_pos", d, d, false);
  layer.attentionOut = weights.linear(attention + "linear_out", d, d, bias);
  layer.biasU = weights.tensor(attention + "pos_bias_u", {m_config.heads, headWidth});
  layer.biasV = weights.tensor(attention + "pos_bias_v", {m_config.heads, headWidth});

  const std::string conv = prefix + "conv.";
  layer.convNorm = weights.norm(prefix + "norm_conv", d);
  layer.expand = weights.linear(conv + "pointwise_conv1", d, 2 * d, bias, 1);
  layer.contract = weights.linear(conv + "pointwise_conv2", d, d, bias, 1);
  const int kernel = m_config.convKernel;
  const engine::Weights depthwise = weights.tensor(conv + "depthwise_conv.weight", {d, 1, kernel});
  const engine::Weights depthwiseBias =
      bias ? weights.tensor(conv + "depthwise_conv.bias", {d}) : engine::Weights(static_cast<size_t>(d), 0.0f);
  const engine::Weights gamma = weights.tensor(conv + "batch_norm.weight", {d});
  const engine::Weights beta = weights.tensor(conv + "batch_norm.bias", {d});
  const engine::Weights mean = weights.tensor(conv + "batch_norm.running_mean", {d});
  const engine::Weights variance = weights.tensor(conv + "batch_norm.running_var", {d});
  weights.allow(conv + "batch_norm.num_batches_tracked");
  layer.depthwise.resize(static_cast<size_t>(kernel) * d);
  layer.depthwiseBias.resize(static_cast<size_t>(d));
  for (int c = 0; c < d; ++c) {
    const double scale = gamma[static_cast<size_t>(c)] / std::sqrt(variance[static_cast<size_t>(c)] + kBatchNormEpsilon);
    for (int k = 0; k < kernel; ++k)
      layer.depthwise[static_cast<size_t>(k) * d + c] =
          static_cast<float>(depthwise[static_cast<size_t>(c) * kernel + k] * scale);
    layer.depthwiseBias[static_cast<size_t>(c)] = static_cast<float>(
        (depthwiseBias[static_cast<size_t>(c)] - mean[static_cast<size_t>(c)]) * scale + beta[static_cast<size_t>(c)]);
  }
  layer.second = feedForward(weights, prefix, "feed_forward2");
  layer.outNorm = weights.norm(prefix + "norm_out", d);
  for (engine::Linear* linear : {&layer.queryKeyValue, &layer.position, &layer.attentionOut, &layer.expand, &layer.contract})
    weights.prepareInHalves(*linear, kTypicalFrames);
  return layer;
}

void ParakeetEncoder::feedForwardStep(const FeedForward& block, std::vector<float>& x, int frames,
                                      Workspace& work) const {
  engine::layerNorm(x, frames, m_config.modelWidth, block.norm, work.normed);
  feedForwardOnNormed(block, x, frames, work);
}

void ParakeetEncoder::feedForwardOnNormed(const FeedForward& block, std::vector<float>& x, int frames,
                                          Workspace& work) const {
  encoderLinear(work.normed.data(), frames, block.up, work.wide, Gate::swish);
  encoderLinearAdd(work.wide.data(), frames, block.down, x);
}

void ParakeetEncoder::attentionStep(const Layer& layer, std::vector<float>& x, int frames,
                                    const std::vector<float>& embeddings, Workspace& work) const {
  const int d = m_config.modelWidth;
  engine::layerNorm(x, frames, d, layer.attentionNorm, work.normed);
  encoderLinear(work.normed.data(), frames, layer.queryKeyValue, work.wide);
  const float* positions = nullptr;
  if (frames <= m_tabledFrames) {
    // Positions frames − 1 … −(frames − 1) are the table's middle rows.
    positions = layer.tabledPositions.data() + static_cast<size_t>(m_tabledFrames - frames) * d;
  } else {
    encoderLinear(embeddings.data(), 2 * frames - 1, layer.position, work.positions);
    positions = work.positions.data();
  }
  relativeSelfAttention(work.wide.data(), positions, layer.biasU.data(), layer.biasV.data(), frames, m_config.heads,
                        d / m_config.heads, work.normed.data());
  encoderLinearAdd(work.normed.data(), frames, layer.attentionOut, x);
}

void ParakeetEncoder::convolutionStep(const Layer& layer, std::vector<float>& x, int frames, Workspace& work) const {
  const int d = m_config.modelWidth;
  const int kernel = m_config.convKernel;
  const int reach = (kernel - 1) / 2;
  engine::layerNorm(x, frames, d, layer.convNorm, work.normed);
  encoderLinear(work.normed.data(), frames, layer.expand, work.wide);
  std::vector<float>& convolved = work.positions;
  convolved.resize(static_cast<size_t>(frames) * d);
  // The GLU, the depthwise convolution and Swish in one pass a band of
  // frames: each band gates the frames its convolution reaches, its
  // neighbours' edges too, and convolves them while they are in its cache.
  const int band = std::clamp(ceilDiv(frames, engine::workerThreads()), 1, kConvolutionBand);
  engine::parallelSlices(ceilDiv(frames, band), 1, [&](long begin, long end) {
    thread_local std::vector<float> gated;
    thread_local std::vector<const float*> taps, sources;
    taps.resize(static_cast<size_t>(kernel));
    sources.resize(static_cast<size_t>(kernel));
    for (long b = begin; b < end; ++b) {
      const int first = static_cast<int>(b) * band;
      const int last = std::min(frames, first + band);
      const int from = std::max(0, first - reach);
      const int to = std::min(frames, last + reach);
      gated.resize(static_cast<size_t>(to - from) * d);
      for (int t = from; t < to; ++t)
        gatedLinearUnit(work.wide.data() + static_cast<size_t>(t) * 2 * d, d, gated.data() + static_cast<size_t>(t - from) * d);
      for (int t = first; t < last; ++t) {
        int count = 0;
        for (int k = 0; k < kernel; ++k) {
          const int source = t + k - reach;
          if (source < 0 || source >= frames) continue;
          taps[static_cast<size_t>(count)] = layer.depthwise.data() + static_cast<size_t>(k) * d;
          sources[static_cast<size_t>(count++)] = gated.data() + static_cast<size_t>(source - from) * d;
        }
        float* out = convolved.data() + static_cast<size_t>(t) * d;
        depthwisePoint(taps.data(), sources.data(), count, layer.depthwiseBias.data(), d, out);
        swishInPlace(out, d);
      }
    }
  });
  encoderLinearAdd(convolved.data(), frames, layer.contract, x);
}

void ParakeetEncoder::closingNorms(const Layer& layer, const Layer* next, std::vector<float>& x, int frames,
                                   Workspace& work) const {
  const int d = m_config.modelWidth;
  work.normed.resize(x.size());
  engine::parallelFor(frames, 16, [&](long begin, long end) {
    for (long t = begin; t < end; ++t) {
      float* row = x.data() + static_cast<size_t>(t) * d;
      float* normed = work.normed.data() + static_cast<size_t>(t) * d;
      engine::layerNormRow(row, d, layer.outNorm, normed);
      // The row's input is spent, so its place takes the next layer's norm.
      if (next) engine::layerNormRow(normed, d, next->first.norm, row);
    }
  });
  x.swap(work.normed);
}

std::optional<std::vector<float>> ParakeetEncoder::forward(const MelFeatures& mel,
                                                           const CancellationToken& cancelled) const {
  const int d = m_config.modelWidth;
  std::vector<float> x = m_subsampling.forward(mel);
  const int frames = encodedLength(mel.frames);
  if (m_config.xscaling) {
    const float scale = std::sqrt(static_cast<float>(d));
    for (float& value : x) value *= scale;
  }
  const std::vector<float> embeddings = frames > m_tabledFrames ? relativePositions(frames, d) : std::vector<float>{};
  // One set of buffers for every layer: fresh ones of a minute's frames
  // would each be new pages for the kernel to clear.
  Workspace work;
  // Every later layer finds its first norm made by the one before.
  if (!m_layers.empty()) engine::layerNorm(x, frames, d, m_layers.front().first.norm, work.normed);
  for (size_t n = 0; n < m_layers.size(); ++n) {
    if (cancelled.isCancelled()) return std::nullopt;
    const Layer& layer = m_layers[n];
    feedForwardOnNormed(layer.first, x, frames, work);
    attentionStep(layer, x, frames, embeddings, work);
    convolutionStep(layer, x, frames, work);
    feedForwardStep(layer.second, x, frames, work);
    closingNorms(layer, n + 1 < m_layers.size() ? &m_layers[n + 1] : nullptr, x, frames, work);
  }
  if (cancelled.isCancelled()) return std::nullopt;
  return x;
}

}  // namespace brevio::parakeet
