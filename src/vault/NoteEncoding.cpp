#include "vault/NoteEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace brevio {
namespace {

// Windows-1252 for the bytes 0x80-0x9F; the rest of the byte range is Latin-1.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeWindows1252(const QByteArray& bytes) {
  QString text(bytes.size(), Qt::Uninitialized);
  QChar* out = text.data();
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    *out++ = (value >= 0x80 && value < 0xA0) ? QChar(kWindows1252High[value - 0x80]) : QChar(value);
  }
  return text;
}

std::optional<char> windows1252Byte(QChar c) {
  if (c.unicode() < 0x80 || (c.unicode() >= 0xA0 && c.unicode() <= 0xFF)) return char(c.unicode());
  for (int i = 0; i < 32; ++i)
    if (kWindows1252High[i] == c.unicode()) return char(0x80 + i);
  return std::nullopt;
}

std::optional<QStringConverter::Encoding> wideEncoding(NoteEncoding::Charset charset) {
  switch (charset) {
    case NoteEncoding::Charset::utf16LE: return QStringConverter::Utf16LE;
    case NoteEncoding::Charset::utf16BE: return QStringConverter::Utf16BE;
    case NoteEncoding::Charset::utf32LE: return QStringConverter::Utf32LE;
    case NoteEncoding::Charset::utf32BE: return QStringConverter::Utf32BE;
    default: return std::nullopt;
  }
}

std::optional<NoteEncoding::Charset> wideCharset(QStringConverter::Encoding encoding) {
  switch (encoding) {
    case QStringConverter::Utf16LE: return NoteEncoding::Charset::utf16LE;
    case QStringConverter::Utf16BE: return NoteEncoding::Charset::utf16BE;
    case QStringConverter::Utf32LE: return NoteEncoding::Charset::utf32LE;
    case QStringConverter::Utf32BE: return NoteEncoding::Charset::utf32BE;
    default: return std::nullopt;
  }
}

struct Decoded {
  NoteEncoding::Charset charset;
  QString text;
};

Decoded decoded(const QByteArray& bytes) {
  QStringDecoder utf8(QStringConverter::Utf8);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) {
    const bool marked = bytes.startsWith("\xEF\xBB\xBF");
    return {marked ? NoteEncoding::Charset::utf8WithMark : NoteEncoding::Charset::utf8, std::move(text)};
  }
  if (const auto encoding = QStringConverter::encodingForData(bytes)) {
    if (const auto wide = wideCharset(*encoding)) {
      QStringDecoder decoder(*encoding);
      QString wideText = decoder.decode(bytes);
      if (!decoder.hasError()) return {*wide, std::move(wideText)};
    }
  }
  return {NoteEncoding::Charset::windows1252, decodeWindows1252(bytes)};
}

}  // namespace

QString NoteEncoding::decode(const QByteArray& bytes) { return decoded(bytes).text; }

NoteEncoding NoteEncoding::of(const QByteArray& bytes) {
  NoteEncoding form;
  const Decoded read = decoded(bytes);
  form.charset = read.charset;
  const QString& text = read.text;
  qsizetype pairs = 0;
  qsizetype returns = 0;
  qsizetype feeds = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      if (i + 1 < text.size() && text[i + 1] == u'\n') {
        ++pairs;
        ++i;
      } else {
        ++returns;
      }
    } else if (text[i] == u'\n') {
      ++feeds;
    }
  }
  form.mixedLineEnds = (pairs > 0) + (returns > 0) + (feeds > 0) > 1;
  if (pairs > 0) form.lineEnd = QStringLiteral("\r\n");
  else if (returns > 0) form.lineEnd = QStringLiteral("\r");
  return form;
}

NoteEncoding::Encoded NoteEncoding::encode(const QString& text) const {
  if (mixedLineEnds) {
    return {std::nullopt, QStringLiteral("Its lines end in more than one way (CR LF, CR or LF), and rewriting it "
                                         "would change every line. Give it one kind of line end in a text editor "
                                         "first.")};
  }
  QString lines = text;
  if (lineEnd != u"\n") lines.replace(u'\n', lineEnd);
  switch (charset) {
    case Charset::utf8: return {lines.toUtf8(), {}};
    case Charset::utf8WithMark: return {QByteArray("\xEF\xBB\xBF") + lines.toUtf8(), {}};
    case Charset::windows1252: {
      QByteArray bytes;
      bytes.reserve(lines.size());
      for (const QChar c : std::as_const(lines)) {
        const auto byte = windows1252Byte(c);
        if (!byte) {
          return {std::nullopt,
                  QStringLiteral("It is saved as Windows-1252 (Latin-1), which has no way to write \u201c%1\u201d. "
                                 "Save it as UTF-8 in a text editor first, or leave that character out.")
                      .arg(c.isSurrogate() ? QStringLiteral("that character") : QString(c))};
        }
        bytes.append(*byte);
      }
      return {bytes, {}};
    }
    default: {
      QStringEncoder encoder(*wideEncoding(charset), QStringConverter::Flag::WriteBom);
      return {QByteArray(encoder.encode(lines)), {}};
    }
  }
}

}  // namespace brevio
