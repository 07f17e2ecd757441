#include "platform/speech/parakeet/ParakeetModel.h"

#include "platform/speech/engine/MatrixPathCheck.h"
#include "platform/speech/parakeet/TdtGreedyDecoder.h"

#include <QFileInfo>

namespace brevio::parakeet {

namespace {

ParakeetFrontEnd frontEndOf(const WeightLoader& weights, const ParakeetConfig& config) {
  return ParakeetFrontEnd(config,
                          weights.tensor("preprocessor.featurizer.fb", {1, config.features, config.fftSize / 2 + 1}),
                          weights.tensor("preprocessor.featurizer.window", {config.windowSamples}));
}

// A path that does not agree with fp32 at the model's width is not taken.
engine::MatrixPath checkedPath(engine::MatrixPath path, const ParakeetConfig& config) {
  return engine::checkedMatrixPath(path, config.modelWidth, config.modelWidth);
}

}  // namespace

std::shared_ptr<const ParakeetNetwork> ParakeetNetwork::load(const QString& modelPath, engine::MatrixPath path,
                                                             std::string_view sha256Hex) {
  return ParakeetModel::load(modelPath, path, sha256Hex);
}

std::shared_ptr<const ParakeetModel> ParakeetModel::load(const QString& modelPath, engine::MatrixPath path,
                                                         std::string_view sha256Hex) {
  if (QFileInfo(modelPath).isDir()) {
    const std::unique_ptr<const LibraryCheckpoint> checkpoint = LibraryCheckpoint::open(modelPath, sha256Hex);
    return std::make_shared<const ParakeetModel>(*checkpoint, path);
  }
  const std::shared_ptr<const ParakeetCheckpoint> checkpoint = ParakeetCheckpoint::open(modelPath, sha256Hex);
  return std::make_shared<const ParakeetModel>(*checkpoint, path);
}

ParakeetModel::ParakeetModel(const ParakeetCheckpoint& checkpoint, engine::MatrixPath path)
    : ParakeetModel(checkpoint, parseParakeetConfig(checkpoint.modelConfig()), path) {}

ParakeetModel::ParakeetModel(const ParakeetCheckpoint& checkpoint, const ParakeetConfig& config, engine::MatrixPath path)
    : ParakeetModel(WeightLoader(checkpoint, checkedPath(path, config)), config, checkpoint) {}

ParakeetModel::ParakeetModel(const LibraryCheckpoint& checkpoint, engine::MatrixPath path)
    : ParakeetModel(WeightLoader(checkpoint, checkedPath(path, checkpoint.config())), checkpoint.config(),
                    checkpoint.vocabulary()) {}

ParakeetModel::ParakeetModel(const WeightLoader& weights, ParakeetConfig config, const ParakeetCheckpoint& archive)
    : ParakeetModel(weights, config,
                    ParakeetVocabulary::parse(archive.tokenizerVocab(), config.vocabularySize, archive.tokenizerModel())) {}

ParakeetModel::ParakeetModel(const WeightLoader& weights, ParakeetConfig config, ParakeetVocabulary vocabulary)
    : m_path(weights.path()),
      m_config(std::move(config)),
      m_vocabulary(std::move(vocabulary)),
      m_frontEnd(frontEndOf(weights, m_config)),
      m_encoder(weights, m_config),
      m_predictor(weights, m_config),
      m_joint(weights, m_config) {
  weights.refuseUnexpectedTensors();
}

std::vector<float> ParakeetModel::startLogits(const std::vector<float>& encoded, int frame) const {
  const std::vector<float> projected =
      m_joint.projectEncoded(encoded.data() + static_cast<size_t>(frame) * m_config.modelWidth, 1);
  const std::vector<float> prediction = m_joint.projectPrediction(m_predictor.start().output);
  std::vector<float> logits(static_cast<size_t>(m_joint.outputs()));
  m_joint.logits(projected.data(), 1, prediction.data(), logits.data());
  return logits;
}

std::optional<std::vector<DecodedToken>> ParakeetModel::decode(const std::vector<float>& encoded,
                                                               const CancellationToken& cancelled) const {
  const int frames = static_cast<int>(encoded.size() / static_cast<size_t>(m_config.modelWidth));
  if (frames == 0) return std::vector<DecodedToken>{};
  return decodeGreedyTdt(m_predictor, m_joint, m_config, m_joint.projectEncoded(encoded.data(), frames), frames,
                         cancelled);
}

std::vector<DecodedToken> ParakeetModel::transcribe(const float* samples, size_t count,
                                                    const CancellationToken& cancelled) const {
  const MelFeatures mel = features(samples, count);
  if (mel.frames == 0) return {};
  const std::optional<std::vector<float>> encoded = encode(mel, cancelled);
  if (!encoded) return {};
  return decode(*encoded, cancelled).value_or(std::vector<DecodedToken>{});
}

}  // namespace brevio::parakeet
