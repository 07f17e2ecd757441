#pragma once

#include "platform/speech/Recognizer.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

namespace brevio::whisper {

// Whisper's special tokens, found by their text in tokenizer.json.
struct SpecialTokens {
  int endOfText = -1;
  int startOfTranscript = -1;
  int translate = -1;
  int transcribe = -1;
  int startOfLm = -1;
  int startOfPrevious = -1;
  int noSpeech = -1;
  int noTimestamps = -1;
  int timestampBegin = -1;            // "<|0.00|>"; timestamps step by 0.02 s
  QVector<QPair<QString, int>> languages;  // code ("en") → token, in token order
};

// The byte-level BPE tokenizer of tokenizer.json: text is split into words
// with the byte-level pre-tokenizer's pattern, each word's UTF-8 bytes are
// mapped to printable characters and merged by rank; added tokens are
// matched whole. Decoding maps back to bytes, so any text round-trips.
class WhisperTokenizer final : public RecognizerTokenizer {
 public:
  // Throws ModelFileError when the file is missing, too large or malformed.
  static std::unique_ptr<WhisperTokenizer> load(const QString& tokenizerJsonPath);
  static std::unique_ptr<WhisperTokenizer> parse(const QByteArray& json);

  QVector<int> encode(const QString& text) const override;
  // Text of the tokens; special tokens are written as their text unless skipped.
  QString decode(const QVector<int>& tokens, bool skipSpecial = true) const;
  // The raw bytes a token stands for (its text for added tokens).
  QByteArray tokenBytes(int token) const;
  int tokenId(const QString& text) const { return m_vocabulary.value(text, -1); }
  bool isSpecial(int token) const { return token >= m_specials.endOfText && m_specials.endOfText >= 0; }
  const SpecialTokens& specials() const { return m_specials; }
  int size() const { return static_cast<int>(m_pieces.size()); }

 private:
  QVector<int> encodeOrdinary(const QString& text) const;
  void bytePairMerge(QStringList& symbols) const;

  QHash<QString, int> m_vocabulary;  // piece → id (pieces and added tokens)
  QVector<QString> m_pieces;         // id → piece
  QVector<bool> m_added;
  QHash<QString, int> m_mergeRanks;  // "left right" → rank
  QStringList m_addedTexts;          // longest first
  SpecialTokens m_specials;
};

}  // namespace brevio::whisper
