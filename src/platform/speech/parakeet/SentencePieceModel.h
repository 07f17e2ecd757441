#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace brevio::parakeet {

// A piece of the tokenizer's own model file, with what its type means when
// ids are turned back into text.
struct SentencePiece {
  QString piece;
  // A marker the tokenizer inserts itself (a language tag, a start or end of
  // text): it decodes to nothing.
  bool control = false;
  // The piece the tokenizer writes for what it could not spell, whatever
  // its name.
  bool unknown = false;
};

// The pieces of a sentence-piece model file (a protobuf `ModelProto`), in
// id order; what else it holds is skipped. Refuses (ModelFileError) bytes
// that are no such message.
std::vector<SentencePiece> readSentencePieceModel(const QByteArray& model);

}  // namespace brevio::parakeet
