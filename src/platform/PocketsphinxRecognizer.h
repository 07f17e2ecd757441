#pragma once

#include "platform/Recognizer.h"

namespace brevio {

// Where pocketsphinx finds its US-English model: the acoustic model folder,
// the language model and the pronunciation dictionary.
struct PocketsphinxModel {
  QString acousticModel;
  QString languageModel;
  QString dictionary;

  bool isPresent() const;
};

// The on-device recognizer on pocketsphinx. It stands for every Whisper
// variant: a pipeline is built only when the variant's model folder holds its
// components, and it decodes with the one US-English model. Segments are the
// utterances its voice-activity detector finds; words carry their timings and
// probabilities. Language detection always answers English.
class PocketsphinxRecognizer final : public RecognizerBackend {
 public:
  explicit PocketsphinxRecognizer(PocketsphinxModel model);
  QCoro::Task<PipelineHandle> buildPipeline(PipelineConfig config) override;

 private:
  PocketsphinxModel m_model;
};

// Files inside a variant's model folder that must be present (and start with
// the model header) before a pipeline is built from it.
QStringList requiredModelComponents();
inline constexpr char kModelComponentMagic[] = "BRVMODEL";

// A word-piece tokenizer read from a tokenizer.json file ("model" → "vocab"
// object of piece → id). Greedy longest match; unknown characters are skipped.
// Returns nullptr when the file is missing or malformed.
std::unique_ptr<RecognizerTokenizer> loadVocabularyTokenizer(const QString& tokenizerJsonPath);

}  // namespace brevio
