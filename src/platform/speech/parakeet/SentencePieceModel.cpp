#include "platform/speech/parakeet/SentencePieceModel.h"

#include "platform/speech/parakeet/ByteCursor.h"

namespace brevio::parakeet {

namespace {

// Protobuf's wire types and the fields read here.
enum WireType : uint64_t { varint = 0, fixed64 = 1, delimited = 2, fixed32 = 5 };
constexpr uint64_t kPiecesField = 1;  // ModelProto.pieces
constexpr uint64_t kTextField = 1;    // SentencePiece.piece
constexpr uint64_t kTypeField = 3;    // SentencePiece.type
constexpr uint64_t kUnknownType = 2;
constexpr uint64_t kControlType = 3;

uint64_t varintAt(ByteCursor& cursor) {
  uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    const uint8_t byte = cursor.u8();
    value |= uint64_t{byte & 0x7fu} << shift;
    if (!(byte & 0x80u)) return value;
  }
  refuseModelFile("its tokenizer model holds a number longer than ten bytes");
}

// One field as read: its number, its wire type, and its value when that
// is a number or delimited bytes.
struct Field {
  uint64_t number = 0;
  uint64_t type = 0;
  uint64_t integer = 0;
  std::span<const std::byte> bytes;
};

Field fieldAt(ByteCursor& cursor) {
  const uint64_t key = varintAt(cursor);
  Field field{.number = key >> 3, .type = key & 7};
  switch (field.type) {
    case varint: field.integer = varintAt(cursor); break;
    case fixed64: cursor.take(8); break;
    case delimited: field.bytes = cursor.take(varintAt(cursor)); break;
    case fixed32: cursor.take(4); break;
    default: refuseModelFile("its tokenizer model is not a sentence-piece model");
  }
  return field;
}

SentencePiece pieceOf(std::span<const std::byte> message) {
  ByteCursor cursor(message, "a piece of its tokenizer model");
  SentencePiece piece;
  while (!cursor.atEnd()) {
    const Field field = fieldAt(cursor);
    if (field.number == kTextField && field.type == delimited)
      piece.piece = QString::fromUtf8(reinterpret_cast<const char*>(field.bytes.data()), qsizetype(field.bytes.size()));
    if (field.number == kTypeField && field.type == varint) {
      piece.control = field.integer == kControlType;
      piece.unknown = field.integer == kUnknownType;
    }
  }
  return piece;
}

}  // namespace

std::vector<SentencePiece> readSentencePieceModel(const QByteArray& model) {
  ByteCursor cursor(std::as_bytes(std::span(model.constData(), size_t(model.size()))), "its tokenizer model");
  std::vector<SentencePiece> pieces;
  while (!cursor.atEnd()) {
    const Field field = fieldAt(cursor);
    if (field.number == kPiecesField && field.type == delimited) pieces.push_back(pieceOf(field.bytes));
  }
  return pieces;
}

}  // namespace brevio::parakeet
