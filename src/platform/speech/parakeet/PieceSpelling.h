#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace brevio::parakeet {

// The text a run of sentence pieces reads as, written as the model's
// publisher writes it, so that what we show and paste is what the model was
// trained and measured to say: the tokenizer's decoding joins the pieces,
// each "▁" a space but none before the first text, and writes the unknown
// piece as " ⁇ "; then one blank is taken out before each punctuation mark
// the vocabulary spells on its own, that is in a piece that does not begin
// with "▁" ("together ?" reads "together?", "her ...,," reads "her...,,").
// A mark only ever spelled after "▁", as an opening bracket mostly is, keeps
// its blank: "the (draft)".
class PieceSpelling {
 public:
  // `unknown`: the id of the piece the tokenizer writes for what it could
  // not spell, whatever its name; none when the vocabulary has no such piece.
  PieceSpelling(QStringList pieces, std::optional<int> unknown);

  const QStringList& pieces() const { return m_pieces; }
  bool isUnknown(int id) const;
  // Whether the id's text begins a word wherever it stands: a "▁" that no
  // punctuation mark takes away, or the unknown piece.
  bool startsWord(int id) const;

  // Each id's share of the text, in order: joined they are the text before
  // trimming. Ids outside the vocabulary add nothing.
  QStringList parts(const std::vector<int>& ids) const;
  // The text of the ids, trimmed.
  QString text(const std::vector<int>& ids) const;

 private:
  QStringList m_pieces;
  std::optional<int> m_unknown;
  QSet<char32_t> m_marks;
};

}  // namespace brevio::parakeet
