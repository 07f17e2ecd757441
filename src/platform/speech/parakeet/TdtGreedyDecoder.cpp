#include "platform/speech/parakeet/TdtGreedyDecoder.h"

#include "platform/speech/engine/TransformerKernels.h"

#include <algorithm>
#include <cmath>

namespace brevio::parakeet {

namespace {

// Frames whose logits one product computes ahead for the same prediction: a
// run of blanks mostly visits them next, and the output layer's weights are
// read once for all of them, as they are for one.
constexpr int kLookahead = 8;

// The joint's logits of one prediction, a few frames at a time.
class FrameLogits {
 public:
  FrameLogits(const ParakeetJoint& joint, const std::vector<float>& projected, int frames)
      : m_joint(joint), m_projected(projected), m_frames(frames) {}

  void predictWith(std::vector<float> prediction) {
    m_prediction = std::move(prediction);
    m_count = 0;
  }

  const float* at(int frame) {
    if (frame < m_first || frame >= m_first + m_count) {
      m_first = frame;
      m_count = std::min(kLookahead, m_frames - frame);
      m_logits.resize(static_cast<size_t>(m_count) * m_joint.outputs());
      m_joint.logits(m_projected.data() + static_cast<size_t>(frame) * m_joint.width(), m_count, m_prediction.data(),
                     m_logits.data());
    }
    return m_logits.data() + static_cast<size_t>(frame - m_first) * m_joint.outputs();
  }

 private:
  const ParakeetJoint& m_joint;
  const std::vector<float>& m_projected;
  int m_frames;
  std::vector<float> m_prediction;
  std::vector<float> m_logits;
  int m_first = 0;
  int m_count = 0;
};

struct Choice {
  int token;
  int duration;
  const float* logits;
};

Choice choose(const float* logits, const ParakeetConfig& config) {
  const int tokens = config.vocabularySize + 1;
  const int token = static_cast<int>(std::max_element(logits, logits + tokens) - logits);
  const float* durations = logits + tokens;
  const int index = static_cast<int>(std::max_element(durations, durations + config.durations.size()) - durations);
  int duration = config.durations[static_cast<size_t>(index)];
  if (token == config.blank() && duration == 0) duration = 1;
  return {token, duration, logits};
}

}  // namespace

std::optional<std::vector<DecodedToken>> decodeGreedyTdt(const ParakeetPredictor& predictor, const ParakeetJoint& joint,
                                                         const ParakeetConfig& config, const std::vector<float>& projected,
                                                         int frames, const CancellationToken& cancelled) {
  std::vector<DecodedToken> tokens;
  FrameLogits logits(joint, projected, frames);
  ParakeetPredictor::State state = predictor.start();
  int t = 0;
  int atSameFrame = 0;
  while (t < frames) {
    if (cancelled.isCancelled()) return std::nullopt;
    logits.predictWith(joint.projectPrediction(state.output));
    Choice choice{};
    int frame = t;
    do {
      frame = t;
      choice = choose(logits.at(t), config);
      t += choice.duration;
    } while (t < frames && choice.token == config.blank());
    // A token whose duration reaches past the last frame is still what was
    // said there; only a blank at the end means nothing more was.
    if (choice.token == config.blank()) break;
    const int vocabularyAndBlank = config.vocabularySize + 1;
    const double logNorm = engine::logSumExp(choice.logits, vocabularyAndBlank);
    const auto confidence = static_cast<float>(std::exp(choice.logits[choice.token] - logNorm));
    atSameFrame = !tokens.empty() && tokens.back().frame == frame ? atSameFrame + 1 : 1;
    tokens.push_back({choice.token, frame, choice.duration, confidence});
    if (atSameFrame >= config.maxSymbols && frame == t) ++t;
    state = predictor.next(state, choice.token);
  }
  return tokens;
}

}  // namespace brevio::parakeet
