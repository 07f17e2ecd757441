#pragma once

#include "platform/speech/Recognizer.h"
#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/whisper/WhisperDecoder.h"

#include <QString>

#include <memory>

namespace brevio::whisper {

// Files of a model folder in the model hub's published layout.
inline constexpr char kConfigFile[] = "config.json";
inline constexpr char kGenerationConfigFile[] = "generation_config.json";
inline constexpr char kTokenizerFile[] = "tokenizer.json";
inline constexpr char kWeightsFile[] = "model.safetensors";

// Loads a checkpoint; the tokenizer comes from `tokenizerFolder` when it
// holds one, else from the model folder; its products run on `path` and it
// holds a window's cross-attention keys and values in `keyValues`
// (pipelines take what `whisperMatrixPrecision` asks for). Throws
// ModelFileError.
std::shared_ptr<WhisperBundle> loadCheckpoint(const QString& modelFolder, const QString& tokenizerFolder = {},
                                              engine::MatrixPath path = engine::MatrixPath::openBlasFp32,
                                              engine::KeyValuePrecision keyValues = engine::KeyValuePrecision::fp32);

// A pipeline over a loaded checkpoint.
PipelineHandle makeWhisperPipeline(const QString& variant, std::shared_ptr<WhisperBundle> bundle);

// The recognizer backend: a model folder in the published layout gets our
// Whisper engine; anything else goes to `fallback` (the pocketsphinx
// stand-in), which judges the folder itself.
class WhisperRecognizer final : public RecognizerBackend {
 public:
  explicit WhisperRecognizer(RecognizerBackend& fallback) : m_fallback(fallback) {}
  QCoro::Task<PipelineHandle> buildPipeline(PipelineConfig config) override;

 private:
  RecognizerBackend& m_fallback;
};

}  // namespace brevio::whisper
