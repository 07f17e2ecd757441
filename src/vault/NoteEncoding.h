#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace brevio {

// How a note file is written: its character encoding and its line ends, as
// the vault's readers detect them. Notes come from other editors and other
// systems; a rewrite keeps their form, so an edit changes only what it edits.
struct NoteEncoding {
  enum class Charset { utf8, utf8WithMark, utf16LE, utf16BE, utf32LE, utf32BE, windows1252 };

  Charset charset = Charset::utf8;
  QString lineEnd = QStringLiteral("\n");  // "\n", "\r\n" or "\r"
  bool mixedLineEnds = false;

  // The form of a note file's bytes: valid UTF-8 (a byte-order mark kept),
  // else UTF-16 or UTF-32 as a byte-order mark names it, else Windows-1252,
  // which reads every byte.
  static NoteEncoding of(const QByteArray& bytes);
  // The bytes decoded in their detected encoding, line ends as they are.
  static QString decode(const QByteArray& bytes);

  // A note text with LF line ends written back in this form.
  struct Encoded {
    std::optional<QByteArray> bytes;
    QString whyNot;  // when there are no bytes: a sentence that says why
  };
  Encoded encode(const QString& text) const;
};

}  // namespace brevio
