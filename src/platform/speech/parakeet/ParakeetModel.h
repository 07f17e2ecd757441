#pragma once

#include "platform/speech/parakeet/ParakeetCheckpoint.h"
#include "platform/speech/parakeet/ParakeetConfig.h"
#include "platform/speech/parakeet/ParakeetEncoder.h"
#include "platform/speech/parakeet/ParakeetFrontEnd.h"
#include "platform/speech/parakeet/LibraryCheckpoint.h"
#include "platform/speech/parakeet/ParakeetJoint.h"
#include "platform/speech/parakeet/ParakeetNetwork.h"
#include "platform/speech/parakeet/ParakeetPredictor.h"
#include "platform/speech/parakeet/ParakeetVocabulary.h"

#include <memory>
#include <optional>

namespace brevio::parakeet {

// The networks of one checkpoint, each stage reachable on its own (the
// tests and the benchmark run them one by one). The checkpoint's copy is
// given back once every weight is copied out of it.
class ParakeetModel final : public ParakeetNetwork {
 public:
  // `modelPath`: a `.nemo` archive, or a folder in the library layout
  // (whose weights file `sha256Hex` then pins).
  static std::shared_ptr<const ParakeetModel> load(const QString& modelPath,
                                                   engine::MatrixPath path = engine::fp32MatrixPath(),
                                                   std::string_view sha256Hex = {});
  // From an open checkpoint, which the model does not keep.
  ParakeetModel(const ParakeetCheckpoint& checkpoint, engine::MatrixPath path);
  ParakeetModel(const LibraryCheckpoint& checkpoint, engine::MatrixPath path);

  std::vector<DecodedToken> transcribe(const float* samples, size_t count,
                                       const CancellationToken& cancelled = {}) const override;
  double frameSeconds() const override { return m_config.frameSeconds(); }
  const QStringList& pieces() const override { return m_vocabulary.pieces(); }
  std::optional<int> unknownPiece() const override { return m_vocabulary.unknownPiece(); }
  engine::MatrixPath matrixPath() const override { return m_path; }

  const ParakeetConfig& config() const { return m_config; }
  const ParakeetVocabulary& vocabulary() const { return m_vocabulary; }
  MelFeatures features(const float* samples, size_t count) const { return m_frontEnd.compute(samples, count); }
  std::optional<std::vector<float>> encode(const MelFeatures& mel, const CancellationToken& cancelled = {}) const {
    return m_encoder.forward(mel, cancelled);
  }
  const ParakeetEncoder& encoder() const { return m_encoder; }
  // The joint's logits at `frame` of `encoded` from the start state.
  std::vector<float> startLogits(const std::vector<float>& encoded, int frame) const;
  std::optional<std::vector<DecodedToken>> decode(const std::vector<float>& encoded,
                                                  const CancellationToken& cancelled = {}) const;
  const ParakeetPredictor& predictor() const { return m_predictor; }
  const ParakeetJoint& joint() const { return m_joint; }

 private:
  ParakeetModel(const ParakeetCheckpoint& checkpoint, const ParakeetConfig& config, engine::MatrixPath path);
  ParakeetModel(const WeightLoader& weights, ParakeetConfig config, const ParakeetCheckpoint& archive);
  ParakeetModel(const WeightLoader& weights, ParakeetConfig config, ParakeetVocabulary vocabulary);

  engine::MatrixPath m_path;
  ParakeetConfig m_config;
  ParakeetVocabulary m_vocabulary;
  ParakeetFrontEnd m_frontEnd;
  ParakeetEncoder m_encoder;
  ParakeetPredictor m_predictor;
  ParakeetJoint m_joint;
};

}  // namespace brevio::parakeet
