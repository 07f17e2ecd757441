#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace brevio::parakeet {

// The sentence-piece vocabulary of the tokenizer's `…_tokenizer.vocab`
// member: one `piece<TAB>score` a line, in id order; with the tokenizer's
// model file, as its decoder reads it: a control piece spells nothing.
class ParakeetVocabulary {
 public:
  // Throws engine::ModelFileError when a file is damaged, the vocabulary
  // holds other than `expectedSize` pieces, or the model file names others.
  // An empty model file is damaged too; only none means the archive has none.
  static ParakeetVocabulary parse(const QByteArray& vocabFile, int expectedSize,
                                  const std::optional<QByteArray>& modelFile = std::nullopt);

  // The vocabulary of the library layout's `tokenizer.json`: the pieces of
  // its model in id order, and its added tokens: the blank, the unknown
  // piece and the tokenizer's markers ("<|nospeech|>"), which spell
  // nothing, and pieces of plain text (the digits), which spell themselves. Throws engine::ModelFileError when the file is damaged, holds
  // other than `expectedSize` pieces, or lacks its added tokens or the blank
  // among them at `blank`.
  static ParakeetVocabulary parseTokenizerJson(const QByteArray& tokenizerJson, int expectedSize, int blank);

  // The text each id spells; empty for a control piece.
  const QStringList& pieces() const { return m_pieces; }
  // The id of the piece the tokenizer's model types unknown; without that
  // model, the piece named "<unk>" (the vocabulary file keeps no types).
  std::optional<int> unknownPiece() const { return m_unknown; }
  // The text of the tokens as the model's publisher writes it (see
  // PieceSpelling). Ids outside the vocabulary (the blank) add nothing.
  QString text(const std::vector<int>& ids) const;

 private:
  QStringList m_pieces;
  std::optional<int> m_unknown;
};

}  // namespace brevio::parakeet
