#pragma once

#include <QByteArray>
#include <QString>

namespace brevio::test {

// A small random Whisper checkpoint in the model hub's published layout:
// config.json, generation_config.json, tokenizer.json (byte-level BPE with a
// few merges and Whisper's special tokens) and model.safetensors.
struct TinyWhisperShape {
  int melBins = 80;
  int width = 64;
  int heads = 4;
  int encoderLayers = 2;
  int decoderLayers = 2;
  int ffn = 128;
  int textPositions = 96;
  bool halfPrecision = false;
  unsigned seed = 7;
  int vocabulary = 0;  // 0: the tokenizer's tokens and 1501 timestamps; more pads the timestamps
  // Written as f32 whose every value is exactly a half, as checkpoints
  // trained in halves are often published.
  bool f32OfHalves = false;
};

// The published dimensions (random weights stand in for the real ones):
// the base model, and large-v3-turbo (the large encoder, four decoder layers).
TinyWhisperShape publishedBaseShape();
TinyWhisperShape publishedLargeTurboShape();

// Writes the four files into `folder` (created when missing).
void writeTinyWhisperModel(const QString& folder, const TinyWhisperShape& shape = {});

// The files' contents, for a hub that serves them.
QByteArray tinyTokenizerJson();
// The same with the no-speech token moved to `id` (past the vocabulary, say).
QByteArray tinyTokenizerJsonWithNoSpeechAt(int id);
QByteArray tinyConfigJson(const TinyWhisperShape& shape);
QByteArray tinyGenerationConfigJson(const TinyWhisperShape& shape);
QByteArray tinyWeights(const TinyWhisperShape& shape);
// The weights less the tensor whose name ends in `suffix`.
QByteArray tinyWeightsWithout(const TinyWhisperShape& shape, const QString& suffix);

// Token ids of the tiny tokenizer.
inline constexpr int kTinyEndOfText = 267;  // 256 bytes + 11 merges
inline constexpr int kTinyVocabulary = kTinyEndOfText + 13 + 1501;

}  // namespace brevio::test
