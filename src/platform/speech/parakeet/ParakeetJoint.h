#pragma once

#include "platform/speech/parakeet/WeightLoader.h"
#include "platform/speech/parakeet/ParakeetConfig.h"

#include <vector>

namespace brevio::parakeet {

// The joint: the encoder frame and the prediction network's output each
// projected to the joint's width, summed, ReLU, then one layer to the
// vocabulary, the blank and the durations. Both projections are done once
// per input (every frame at once, each prediction once), so a decoding step
// costs the output layer alone.
class ParakeetJoint {
 public:
  ParakeetJoint(const WeightLoader& weights, const ParakeetConfig& config);

  int width() const { return m_width; }
  int outputs() const { return m_outputs; }

  // [frames][width]
  std::vector<float> projectEncoded(const float* encoded, int frames) const;
  // [width]
  std::vector<float> projectPrediction(const std::vector<float>& prediction) const;
  // logits[rows][outputs] of the projected frames `encodedRows` (each
  // `width` wide) with one projected prediction.
  void logits(const float* encodedRows, int rows, const float* prediction, float* out) const;

 private:
  int m_width;
  int m_outputs;
  engine::Linear m_encoder;
  engine::Linear m_prediction;
  engine::Linear m_output;
};

}  // namespace brevio::parakeet
