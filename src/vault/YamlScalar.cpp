#include "vault/YamlScalar.h"

#include "vault/NoteText.h"

#include <algorithm>

namespace brevio {
namespace {

bool isNoncharacter(char32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

// Characters a YAML document may not hold raw, and those a reader folds as
// line breaks (LF, CR, NEL, LS, PS) or strips (a byte-order mark).
bool needsEscape(char32_t c) {
  if (c == u'\t') return false;
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF || isNoncharacter(c);
}

QString escaped(char32_t c) {
  const int width = c <= 0xFF ? 2 : c <= 0xFFFF ? 4 : 8;
  const QLatin1String prefix(width == 2 ? "\\x" : width == 4 ? "\\u" : "\\U");
  return prefix + QString::number(uint(c), 16).toUpper().rightJustified(width, u'0');
}

int hexDigits(QChar kind) {
  if (kind == u'x') return 2;
  if (kind == u'u') return 4;
  if (kind == u'U') return 8;
  return 0;
}

bool isPlainCharacter(QChar c) { return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.' || c == u' '; }

// Words a YAML 1.1 reader resolves to a boolean or null.
bool isReservedWord(const QString& value) {
  static const QStringList kWords{QStringLiteral("y"),     QStringLiteral("n"),    QStringLiteral("yes"),
                                  QStringLiteral("no"),    QStringLiteral("on"),   QStringLiteral("off"),
                                  QStringLiteral("true"),  QStringLiteral("false"), QStringLiteral("null")};
  return kWords.contains(value.toLower());
}

// Numbers, dates, times, hexadecimal and exponent forms all hold no letter
// but a base prefix or an "e".
bool mayReadAsNumber(const QString& value) {
  const QString lowered = value.toLower();
  if (lowered.startsWith(u"0x") || lowered.startsWith(u"0b") || lowered.startsWith(u"0o")) return true;
  for (const QChar c : lowered) {
    if (c.isLetter() && c != u'e') return false;
  }
  return true;
}

}  // namespace

QString yamlDoubleQuoted(const QString& value) {
  QString out;
  out.reserve(value.size() + 2);
  out.append(u'"');
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar unit = value.at(i);
    char32_t c = unit.unicode();
    if (unit.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
      c = QChar::surrogateToUcs4(unit, value.at(i + 1));
      ++i;
    } else if (unit.isSurrogate()) {
      c = 0xFFFD;
    }
    if (c == u'\\' || c == u'"') {
      out.append(u'\\');
      out.append(QChar(c));
    } else if (needsEscape(c)) {
      out.append(escaped(c));
    } else {
      out.append(QString::fromUcs4(&c, 1));
    }
  }
  out.append(u'"');
  return out;
}

std::optional<QString> yamlDecodedDoubleQuoted(QStringView inner) {
  QString text;
  text.reserve(inner.size());
  for (qsizetype i = 0; i < inner.size(); ++i) {
    if (inner[i] != u'\\') {
      text.append(inner[i]);
      continue;
    }
    if (i + 1 >= inner.size()) return std::nullopt;
    const QChar kind = inner[i + 1];
    if (kind == u'\\' || kind == u'"') {
      text.append(kind);
      ++i;
      continue;
    }
    const int digits = hexDigits(kind);
    if (digits == 0) {
      text.append(inner[i]);
      continue;
    }
    if (i + 2 + digits > inner.size()) return std::nullopt;
    bool ok = false;
    const uint code = inner.sliced(i + 2, digits).toUInt(&ok, 16);
    if (!ok || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    const char32_t c = code;
    text.append(QString::fromUcs4(&c, 1));
    i += 1 + digits;
  }
  return text;
}

QString yamlScalar(const QString& value) {
  const bool plain = !value.isEmpty() && value.front().isLetterOrNumber() && !value.endsWith(u' ') &&
                     std::all_of(value.begin(), value.end(), isPlainCharacter) && !isReservedWord(value) &&
                     !mayReadAsNumber(value);
  return plain ? value : yamlDoubleQuoted(value);
}

QString yamlFlowList(const QStringList& items) {
  QStringList written;
  for (const QString& item : items) written.append(yamlScalar(item));
  return u'[' + written.join(QStringLiteral(", ")) + u']';
}

QStringList yamlListItems(QStringView value) {
  QStringView inner = trimmedOf(value, kSpacesAndTabs);
  if (inner.startsWith(u'[') && inner.endsWith(u']')) inner = inner.sliced(1, inner.size() - 2);
  QStringList items;
  qsizetype i = 0;
  while (i < inner.size()) {
    while (i < inner.size() && (inner[i] == u' ' || inner[i] == u'\t')) ++i;
    if (i >= inner.size()) break;
    const QChar quote = inner[i];
    if (quote == u'"' || quote == u'\'') {
      QString item;
      qsizetype j = i + 1;
      bool closed = false;
      for (; j < inner.size(); ++j) {
        if (quote == u'"' && inner[j] == u'\\' && j + 1 < inner.size()) {
          ++j;
          continue;
        }
        if (inner[j] != quote) continue;
        if (quote == u'\'' && j + 1 < inner.size() && inner[j + 1] == u'\'') {
          ++j;
          continue;
        }
        closed = true;
        break;
      }
      if (closed) {
        const QStringView body = inner.sliced(i + 1, j - i - 1);
        if (quote == u'"') {
          item = yamlDecodedDoubleQuoted(body).value_or(body.toString());
        } else {
          item = body.toString().replace(QStringLiteral("''"), QStringLiteral("'"));
        }
        items.append(item);
        i = j + 1;
        while (i < inner.size() && inner[i] != u',') ++i;
        ++i;
        continue;
      }
    }
    qsizetype comma = inner.indexOf(u',', i);
    if (comma < 0) comma = inner.size();
    items.append(trimmedString(inner.sliced(i, comma - i), kSpacesAndTabs));
    i = comma + 1;
  }
  return items;
}

}  // namespace brevio
