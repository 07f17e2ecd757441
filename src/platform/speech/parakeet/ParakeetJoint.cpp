#include "platform/speech/parakeet/ParakeetJoint.h"

#include "platform/speech/parakeet/EncoderProducts.h"
#include "platform/speech/parakeet/ThinProducts.h"

#include <algorithm>

namespace brevio::parakeet {

ParakeetJoint::ParakeetJoint(const WeightLoader& weights, const ParakeetConfig& config)
    : m_width(config.jointWidth), m_outputs(config.jointOutputs()) {
  m_encoder = weights.linear("joint.enc", config.modelWidth, m_width, true);
  m_prediction = weights.linear("joint.pred", config.predictionWidth, m_width, true);
  m_output = weights.linear("joint.joint_net.2", m_width, m_outputs, true);
  weights.prepare(m_encoder, 375);
  weights.prepare(m_prediction, 1);
  weights.prepare(m_output, 1);
}

std::vector<float> ParakeetJoint::projectEncoded(const float* encoded, int frames) const {
  std::vector<float> out;
  encoderLinear(encoded, frames, m_encoder, out);
  return out;
}

std::vector<float> ParakeetJoint::projectPrediction(const std::vector<float>& prediction) const {
  std::vector<float> out(static_cast<size_t>(m_width));
  thinLinear(prediction.data(), 1, m_prediction, out.data());
  return out;
}

void ParakeetJoint::logits(const float* encodedRows, int rows, const float* prediction, float* out) const {
  std::vector<float> hidden(static_cast<size_t>(rows) * m_width);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < m_width; ++c)
      hidden[static_cast<size_t>(r) * m_width + c] =
          std::max(0.0f, encodedRows[static_cast<size_t>(r) * m_width + c] + prediction[c]);
  thinLinear(hidden.data(), rows, m_output, out);
}

}  // namespace brevio::parakeet
