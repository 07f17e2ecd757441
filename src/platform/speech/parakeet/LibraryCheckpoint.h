#pragma once

#include "platform/speech/parakeet/CheckpointTensors.h"
#include "platform/speech/parakeet/ParakeetConfig.h"
#include "platform/speech/parakeet/ParakeetVocabulary.h"
#include "platform/speech/whisper/SafeTensors.h"

#include <QString>

#include <memory>
#include <string_view>
#include <unordered_map>

namespace brevio::parakeet {

// A checkpoint in the library layout, read in place from its folder:
// `config.json`, `processor_config.json`, `tokenizer.json` and
// `model.safetensors` (through the checked safetensors reader). Its tensors
// answer to the engine's names, the library's mapped onto them; the front
// end's window and mel bank, which this layout computes rather than
// stores, are computed from the processor's settings and answer as the
// tensors the `.nemo` archive stores them under.
class LibraryCheckpoint final : public CheckpointTensors {
 public:
  static constexpr char kWeightsFile[] = "model.safetensors";
  static constexpr char kConfigFile[] = "config.json";
  static constexpr char kProcessorFile[] = "processor_config.json";
  static constexpr char kTokenizerFile[] = "tokenizer.json";

  // Whether `folder` holds the layout (its config and its weights).
  static bool isLibraryFolder(const QString& folder);
  // Reads the folder; throws engine::ModelFileError with a sentence naming
  // what is wrong. Given the weights' SHA-256 (lower-case hex), the bytes
  // read are checked against it before anything is taken from them.
  static std::unique_ptr<const LibraryCheckpoint> open(const QString& folder, std::string_view weightsSha256 = {});

  const ParakeetConfig& config() const { return m_config; }
  const ParakeetVocabulary& vocabulary() const { return m_vocabulary; }

  std::vector<std::string> names() const override;
  bool has(const std::string& name) const override;
  engine::Weights take(const std::string& name, const std::vector<int64_t>& shape) const override;

 private:
  LibraryCheckpoint(whisper::SafeTensorsFile weights, ParakeetConfig config, ParakeetVocabulary vocabulary);

  whisper::SafeTensorsFile m_weights;
  ParakeetConfig m_config;
  ParakeetVocabulary m_vocabulary;
  std::unordered_map<std::string, QString> m_libraryNames;  // by the engine's name
};

// The engine's name of a tensor the library names `libraryName`; the name
// itself where the library and the engine name it alike.
std::string engineTensorName(const std::string& libraryName);

}  // namespace brevio::parakeet
