#pragma once

#include "platform/speech/engine/CheckedModelFile.h"
#include "platform/speech/parakeet/CheckpointTensors.h"
#include "platform/speech/parakeet/ParakeetConfig.h"
#include "platform/speech/parakeet/ParakeetVocabulary.h"
#include "platform/speech/whisper/SafeTensors.h"

#include <QString>

#include <memory>
#include <string_view>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace brevio::parakeet {

// A checkpoint in the library layout, read from its folder: `config.json`,
// `processor_config.json`, `tokenizer.json` and `model.safetensors` (its
// index through the checked safetensors reader, its bytes a tensor at a time
// as each is taken, through CheckedModelFile). Its tensors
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
  // what is wrong. Given the weights' SHA-256 (lower-case hex), the whole
  // file is checked against it before anything is taken from it, and every
  // byte read later is one that check saw.
  static std::unique_ptr<const LibraryCheckpoint> open(const QString& folder, std::string_view weightsSha256 = {});

  const ParakeetConfig& config() const { return m_config; }
  const ParakeetVocabulary& vocabulary() const { return m_vocabulary; }

  std::vector<std::string> names() const override;
  bool has(const std::string& name) const override;
  engine::Weights take(const std::string& name, const std::vector<int64_t>& shape) const override;

  // The most of the weights file's bytes held in memory at once so far.
  size_t mostHeldFileBytes() const { return m_file->mostHeldBytes(); }

 private:
  LibraryCheckpoint(std::unique_ptr<engine::CheckedModelFile> file, whisper::SafeTensorsFile weights,
                    ParakeetConfig config, ParakeetVocabulary vocabulary);

  std::unique_ptr<engine::CheckedModelFile> m_file;
  whisper::SafeTensorsFile m_weights;  // the index alone
  mutable std::mutex m_takenLock;
  mutable std::unordered_set<std::string> m_taken;
  ParakeetConfig m_config;
  ParakeetVocabulary m_vocabulary;
  std::unordered_map<std::string, QString> m_libraryNames;  // by the engine's name
};

// The engine's name of a tensor the library names `libraryName`; the name
// itself where the library and the engine name it alike.
std::string engineTensorName(const std::string& libraryName);

}  // namespace brevio::parakeet
