#pragma once

#include <QFont>
#include <QString>
#include <QTextFormat>

#include <map>
#include <optional>

namespace brevio {

// The kind of one paragraph of a note as the editor shows it: the Markdown
// marker is gone from the text and lives here instead.
struct NoteBlockKind {
  enum class Case { heading, bullet, ordered, checkbox, code, paragraph, quote, divider };

  Case kind = Case::paragraph;
  int level = 0;     // heading: 1 to 6
  int indent = 0;    // bullet, ordered, checkbox: list level 0 to 5
  int number = 0;    // ordered: 1-based number at its level
  bool checked = false;
  QString info;      // code: the text after the opening fence
  int fence = 0;     // code: 1-based ordinal of the fenced block, so two adjacent blocks stay two

  static NoteBlockKind heading(int level) { return {Case::heading, level}; }
  static NoteBlockKind bullet(int indent) { return {Case::bullet, 0, indent}; }
  static NoteBlockKind ordered(int indent, int number) { return {Case::ordered, 0, indent, number}; }
  static NoteBlockKind checkbox(int indent, bool checked) { return {Case::checkbox, 0, indent, 0, checked}; }
  static NoteBlockKind code(const QString& info, int fence) { return {Case::code, 0, 0, 0, false, info, fence}; }
  static NoteBlockKind paragraph() { return {Case::paragraph}; }
  static NoteBlockKind quote() { return {Case::quote}; }
  static NoteBlockKind divider() { return {Case::divider}; }

  bool isList() const { return kind == Case::bullet || kind == Case::ordered || kind == Case::checkbox; }
  // Only the fields of the case take part.
  friend bool operator==(const NoteBlockKind& a, const NoteBlockKind& b);
  QString description() const;
};

// The last number given at each list level while a document is walked.
using OrderedCounters = std::map<int, int>;

struct NoteBlockLine {
  NoteBlockKind kind;
  QString text;
};
// The block grammar of one line (without its line feed); none for a plain
// line. Only ordered items change `counters`; clearing them is the caller's.
std::optional<NoteBlockLine> noteBlockKind(const QString& line, OrderedCounters& counters);

// The font a block of the kind is shown in.
QFont noteFont(const NoteBlockKind& kind);
QFont noteCodeFont();

// The attribute keys of the editor text, as user properties of Qt's text
// formats. The block key covers a whole paragraph (a block format); the others
// are character formats. Bold counts by presence; italic holds "*" or "_".
namespace NoteKeys {
inline constexpr int block = QTextFormat::UserProperty + 0x4e00;  // the case; fields below
inline constexpr int blockLevel = block + 1;
inline constexpr int blockIndent = block + 2;
inline constexpr int blockNumber = block + 3;
inline constexpr int blockChecked = block + 4;
inline constexpr int blockInfo = block + 5;
inline constexpr int blockFence = block + 6;
inline constexpr int code = block + 10;
inline constexpr int bold = block + 11;
inline constexpr int italic = block + 12;
// Attachments: the object character carries what it stands for.
inline constexpr int attachment = block + 20;  // AttachmentKind
inline constexpr int relativePath = block + 21;
inline constexpr int label = block + 22;       // file chip label, image alt text
inline constexpr int fileURL = block + 23;
inline constexpr int linkTarget = block + 24;  // a link's target exactly as written
}  // namespace NoteKeys

enum class AttachmentKind { none = 0, image = 1, file = 2 };
inline constexpr int kFileChipObjectType = QTextFormat::UserObject + 0x4e;

// Reads and writes the block key of a paragraph format; a format without it
// is a paragraph.
void setBlockKind(QTextBlockFormat& format, const NoteBlockKind& kind);
NoteBlockKind blockKindOf(const QTextBlockFormat& format);

}  // namespace brevio
