#pragma once

#include "platform/speech/Recognizer.h"

namespace brevio {

// Where pocketsphinx finds its US-English model: the acoustic model folder,
// the language model and the pronunciation dictionary.
struct PocketsphinxModel {
  QString acousticModel;
  QString languageModel;
  QString dictionary;

  bool isPresent() const;
  // The model as laid out in one folder: acoustic model "en-us",
  // "en-us.lm.bin" and "cmudict-en-us.dict" (Debian's layout).
  static PocketsphinxModel inFolder(const QString& folder);
};

// Whether the folder holds a whole pocketsphinx model in the layout above.
bool holdsPocketsphinxModel(const QString& folder);

// The on-device recognizer on pocketsphinx. It stands for every Whisper
// variant. A variant's model folder either holds a pocketsphinx model of its
// own (the stand-in installed for the base variant), which it decodes with,
// or the variant's components, in which case it decodes with the one
// US-English model it was made with. Segments are the utterances its
// voice-activity detector finds; words carry their timings and
// probabilities. Language detection always answers English.
class PocketsphinxRecognizer final : public RecognizerBackend {
 public:
  explicit PocketsphinxRecognizer(PocketsphinxModel model);
  QCoro::Task<PipelineHandle> buildPipeline(PipelineConfig config) override;

 private:
  static QCoro::Task<PipelineHandle> readyPipeline(QString variant, PocketsphinxModel model,
                                                   std::unique_ptr<RecognizerTokenizer> tokenizer);
  PocketsphinxModel m_model;
};

// A word-piece tokenizer read from a tokenizer.json file ("model" → "vocab"
// object of piece → id). Greedy longest match; unknown characters are skipped.
// Returns nullptr when the file is missing or malformed.
std::unique_ptr<RecognizerTokenizer> loadVocabularyTokenizer(const QString& tokenizerJsonPath);

// A word tokenizer over a pronunciation dictionary ("word phones…" lines):
// a word's id is its line number; unknown words are skipped. Returns nullptr
// when the file is missing or holds no word.
std::unique_ptr<RecognizerTokenizer> loadDictionaryTokenizer(const QString& dictionaryPath);

}  // namespace brevio
