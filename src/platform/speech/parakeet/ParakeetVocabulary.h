#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace brevio::parakeet {

// The sentence-piece vocabulary of the tokenizer's `…_tokenizer.vocab`
// member: one `piece<TAB>score` a line, in id order.
class ParakeetVocabulary {
 public:
  // Throws engine::ModelFileError when the file is damaged or holds other
  // than `expectedSize` pieces.
  static ParakeetVocabulary parse(const QByteArray& vocabFile, int expectedSize);

  const QStringList& pieces() const { return m_pieces; }
  // The text of the tokens as the model's publisher writes it (see
  // PieceSpelling). Ids outside the vocabulary (the blank) add nothing.
  QString text(const std::vector<int>& ids) const;

 private:
  QStringList m_pieces;
};

}  // namespace brevio::parakeet
