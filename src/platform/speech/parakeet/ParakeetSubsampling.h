#pragma once

#include "platform/speech/parakeet/WeightLoader.h"
#include "platform/speech/parakeet/ParakeetConfig.h"
#include "platform/speech/parakeet/ParakeetFrontEnd.h"

#include <vector>

namespace brevio::parakeet {

// Frames after one stride-2 convolution of kernel 3 and padding 1.
int halvedLength(int length);

// The encoder's ×8 depthwise-striding subsampling: a 3×3 stride-2
// convolution to `channels` over time and features, ReLU, then twice a
// depthwise 3×3 stride 2 followed by a pointwise convolution and ReLU, the
// channels and remaining features flattened channel-major into one linear
// layer to the model's width. Only the valid frames go in, so the edges'
// zero padding is the mask past the end.
class ParakeetSubsampling {
 public:
  ParakeetSubsampling(const WeightLoader& weights, const ParakeetConfig& config);

  // [halvedLength³(frames)][modelWidth]
  std::vector<float> forward(const MelFeatures& mel) const;

 private:
  // A 3×3 convolution of each channel on its own (the first one's single
  // input channel broadcast to all).
  struct ChannelTaps {
    engine::Weights taps;  // [9][channels]
    engine::Weights bias;  // [channels]
  };
  // Frames × features of one stage's output, each point `channels` wide.
  struct Plane {
    int frames;
    int features;
  };

  ChannelTaps channelTaps(const WeightLoader& weights, const std::string& name) const;
  // Rows [first, last) of the second stage, [rows][features][channels],
  // each made from the mel alone, into `out`.
  void secondStageBand(const MelFeatures& mel, int first, int last, float* out) const;
  // Rows [first, last) of the third stage from the whole second one.
  void thirdStageBand(const float* second, Plane in, int first, int last, float* out) const;
  // Row `t` of the first convolution, after its ReLU: [features][channels].
  void firstStageRow(const MelFeatures& mel, int t, float* out) const;
  // Row `t` of depthwise stage `stage`, before its pointwise layer;
  // rowOf(ti) is input row ti, or null past the input's edges.
  template <typename RowOf>
  void depthwiseRow(int stage, Plane in, int t, const RowOf& rowOf, float* out) const;

  int m_channels;
  int m_features;
  ChannelTaps m_first;
  ChannelTaps m_depthwise[2];
  engine::Linear m_pointwise[2];
  engine::Linear m_out;       // reduced features × channels, feature-major → width
  engine::Weights m_zeros;    // one point of zero padding, `channels` wide
};

}  // namespace brevio::parakeet
