#pragma once

#include "platform/core/Cancellation.h"
#include "platform/speech/parakeet/WeightLoader.h"
#include "platform/speech/parakeet/ParakeetConfig.h"
#include "platform/speech/parakeet/ParakeetFrontEnd.h"
#include "platform/speech/parakeet/ParakeetSubsampling.h"

#include <optional>
#include <vector>

namespace brevio::parakeet {

// Encoder frames of `melFrames` valid feature frames.
int encodedLength(int melFrames);

// The FastConformer encoder: the subsampling, then blocks of a feed-forward
// half step, relative-position self-attention, the convolution module (GLU,
// depthwise convolution with its batch norm folded in at load, Swish,
// pointwise), another feed-forward half step and a layer norm; attention
// over every frame.
class ParakeetEncoder {
 public:
  ParakeetEncoder(const WeightLoader& weights, const ParakeetConfig& config);

  // [encodedLength(mel.frames)][modelWidth]; nothing when `cancelled` fired
  // (looked at between layers).
  std::optional<std::vector<float>> forward(const MelFeatures& mel, const CancellationToken& cancelled = {}) const;
  const ParakeetSubsampling& subsampling() const { return m_subsampling; }

 private:
  struct FeedForward {
    engine::LayerNorm norm;
    engine::Linear up;
    engine::Linear down;  // halved at load: the block adds half a step
  };
  struct Layer {
    FeedForward first;
    engine::LayerNorm attentionNorm;
    engine::Linear queryKeyValue;
    engine::Linear position;
    // `position` of the relative positions of the longest tabled input,
    // [2 · tabled frames − 1][width].
    std::vector<float> tabledPositions;
    engine::Linear attentionOut;
    engine::Weights biasU;
    engine::Weights biasV;
    engine::LayerNorm convNorm;
    engine::Linear expand;         // to twice the width, for the GLU
    engine::Weights depthwise;     // [kernel][width], batch norm folded in
    engine::Weights depthwiseBias; // [width]
    engine::Linear contract;
    FeedForward second;
    engine::LayerNorm outNorm;
  };

  // Buffers a forward pass reuses from layer to layer.
  struct Workspace {
    std::vector<float> normed;     // [frames][width]
    std::vector<float> wide;       // a product's output before its residual
    std::vector<float> positions;  // [2·frames − 1][width], then the convolution's output
  };

  FeedForward feedForward(const WeightLoader& weights, const std::string& prefix, const std::string& name) const;
  Layer layer(const WeightLoader& weights, const std::string& prefix) const;
  void feedForwardStep(const FeedForward& block, std::vector<float>& x, int frames, Workspace& work) const;
  // The same once work.normed holds the block's norm of x.
  void feedForwardOnNormed(const FeedForward& block, std::vector<float>& x, int frames, Workspace& work) const;
  void attentionStep(const Layer& layer, std::vector<float>& x, int frames, const std::vector<float>& embeddings,
                     Workspace& work) const;
  void convolutionStep(const Layer& layer, std::vector<float>& x, int frames, Workspace& work) const;
  // x = layer.outNorm(x) and, when a layer follows, work.normed = its
  // first norm of that, both in one pass over the frames.
  void closingNorms(const Layer& layer, const Layer* next, std::vector<float>& x, int frames, Workspace& work) const;

  ParakeetConfig m_config;
  ParakeetSubsampling m_subsampling;
  std::vector<Layer> m_layers;
  int m_tabledFrames = 0;  // the longest input whose projected positions are tabled
};

}  // namespace brevio::parakeet
