#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <utility>

namespace brevio::whisper {

// The model's dimensions as config.json gives them, checked to be in range.
struct WhisperDimensions {
  int melBins = 80;
  int modelWidth = 0;  // d_model
  int encoderLayers = 0;
  int decoderLayers = 0;
  int encoderHeads = 0;
  int decoderHeads = 0;
  int encoderFfn = 0;
  int decoderFfn = 0;
  int vocabularySize = 0;
  int audioPositions = 1500;  // encoder frames of one 30 s window
  int textPositions = 448;
};

// What generation_config.json adds: the cross-attention heads that follow
// the alignment, and the token lists decoding suppresses.
struct GenerationSettings {
  QVector<std::pair<int, int>> alignmentHeads;  // (decoder layer, head)
  QVector<int> suppressTokens;
  QVector<int> beginSuppressTokens;
  QHash<QString, int> languageTokens;  // "<|en|>" → id
  int noTimestampsToken = -1;
  bool multilingual = true;
};

// JSON files of a model folder are small; anything larger is not one.
inline constexpr qint64 kMaxConfigBytes = 4 * 1024 * 1024;
inline constexpr qint64 kMaxTokenizerBytes = 64 * 1024 * 1024;

// Reads a file of at most `cap` bytes; throws ModelFileError.
QByteArray readCappedFile(const QString& path, qint64 cap);

// Parse and check; throw ModelFileError naming what is wrong.
WhisperDimensions parseWhisperDimensions(const QByteArray& json);
GenerationSettings parseGenerationSettings(const QByteArray& json, const WhisperDimensions& dimensions);

}  // namespace brevio::whisper
