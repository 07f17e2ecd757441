#include "platform/core/FileNameText.h"

#include <QList>

namespace brevio {
namespace {

const QString kEscapeMark = QStringLiteral("\\x");

// The length of the UTF-8 sequence at `at`, 0 when the bytes there are not
// one (a stray continuation byte, an overlong form, a surrogate, beyond
// U+10FFFF, or cut short).
qsizetype sequenceAt(const QByteArray& bytes, qsizetype at) {
  const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  qsizetype length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (qsizetype i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

bool isUtf8(const QByteArray& bytes) {
  for (qsizetype at = 0; at < bytes.size();) {
    const qsizetype length = sequenceAt(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

QString escaped(const QByteArray& name) {
  QString text;
  for (qsizetype at = 0; at < name.size();) {
    const qsizetype length = sequenceAt(name, at);
    if (length == 0) {
      text += kEscapeMark + QStringLiteral("%1").arg(static_cast<unsigned char>(name[at]), 2, 16, QLatin1Char('0')).toUpper();
      ++at;
      continue;
    }
    const QString piece = QString::fromUtf8(name.mid(at, length));
    text += piece == QStringLiteral("\\") ? QStringLiteral("\\\\") : piece;
    at += length;
  }
  return text;
}

int hexValue(QChar digit) {
  const char16_t c = digit.unicode();
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

QByteArray unescaped(const QString& text) {
  QByteArray bytes;
  for (qsizetype at = 0; at < text.size(); ++at) {
    if (text[at] == u'\\' && at + 1 < text.size()) {
      if (text[at + 1] == u'\\') {
        bytes += '\\';
        ++at;
        continue;
      }
      if (text[at + 1] == u'x' && at + 3 < text.size()) {
        const int high = hexValue(text[at + 2]);
        const int low = hexValue(text[at + 3]);
        if (high >= 0 && low >= 0) {
          bytes += char(high * 16 + low);
          at += 3;
          continue;
        }
      }
    }
    // Not an escape this side writes: taken as it stands, a pair of
    // surrogates as the one character it is.
    const qsizetype length = text[at].isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
    bytes += text.mid(at, length).toUtf8();
    at += length - 1;
  }
  return bytes;
}

}  // namespace

QString fileNameText(const QByteArray& name) {
  if (isUtf8(name) && !name.contains("\\x")) return QString::fromUtf8(name);
  return escaped(name);
}

QByteArray fileNameBytes(const QString& text) {
  if (!text.contains(kEscapeMark)) return text.toUtf8();
  return unescaped(text);
}

QString filePathText(const QByteArray& path) {
  QStringList parts;
  for (const QByteArray& part : path.split('/')) parts << fileNameText(part);
  return parts.join(u'/');
}

QByteArray filePathBytes(const QString& text) {
  QList<QByteArray> parts;
  for (const QString& part : text.split(u'/')) parts << fileNameBytes(part);
  return parts.join('/');
}

}  // namespace brevio
