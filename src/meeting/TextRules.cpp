#include "meeting/TextRules.h"

#include <QTextBoundaryFinder>

namespace brevio::text {

bool isSpaceOrTab(char32_t c) {
  return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

bool isLineBreak(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhiteOrBreak(char32_t c) { return isSpaceOrTab(c) || isLineBreak(c); }

bool isPunctuation(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
      return true;
    default:
      return false;
  }
}

bool isLetterOrNumber(char32_t c) { return QChar::isLetterOrNumber(c); }

bool isAlphanumeric(char32_t c) { return QChar::isLetterOrNumber(c) || QChar::isMark(c); }

QList<char32_t> codePoints(const QString& text) {
  const QList<uint> points = text.toUcs4();
  return QList<char32_t>(points.begin(), points.end());
}

QString fromCodePoint(char32_t c) { return QString::fromUcs4(&c, 1); }

QString trimmed(const QString& text, const CodePointTest& drop) {
  const QList<char32_t> points = codePoints(text);
  qsizetype start = 0;
  qsizetype end = points.size();
  while (start < end && drop(points.at(start))) ++start;
  while (end > start && drop(points.at(end - 1))) --end;
  if (start == 0 && end == points.size()) return text;
  return QString::fromUcs4(points.constData() + start, end - start);
}

QString trimSpacesAndTabs(const QString& text) { return trimmed(text, isSpaceOrTab); }

QString trimWhite(const QString& text) { return trimmed(text, isWhiteOrBreak); }

QStringList splitWords(const QString& text) {
  QStringList words;
  QList<char32_t> current;
  const auto flush = [&] {
    if (!current.isEmpty()) words.append(QString::fromUcs4(current.constData(), current.size()));
    current.clear();
  };
  for (const char32_t c : codePoints(text)) {
    if (isWhiteOrBreak(c)) {
      flush();
    } else {
      current.append(c);
    }
  }
  flush();
  return words;
}

QStringList characters(const QString& text) {
  QStringList result;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  while (finder.toNextBoundary() != -1) {
    const qsizetype end = finder.position();
    if (end > start) result.append(text.mid(start, end - start));
    start = end;
  }
  return result;
}

qsizetype characterCount(const QString& text) {
  if (text.isEmpty()) return 0;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype count = 0;
  while (finder.toNextBoundary() != -1)
    if (finder.position() > 0) ++count;
  return count;
}

QString firstCharacters(const QString& text, qsizetype count) {
  if (count <= 0) return {};
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype taken = 0;
  while (finder.toNextBoundary() != -1) {
    if (finder.position() == 0) continue;
    if (++taken == count) return text.left(finder.position());
  }
  return text;
}

QString withoutTrailingCharacters(const QString& text, const CodePointTest& drop) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.toEnd();
  qsizetype end = text.size();
  for (qsizetype start = finder.toPreviousBoundary(); start >= 0; start = finder.toPreviousBoundary()) {
    const QStringView character = QStringView(text).mid(start, end - start);
    if (character.isEmpty() || !drop(character.toUcs4().constLast())) break;
    end = start;
  }
  return text.left(end);
}

QString firstCharactersWithinUtf8(const QString& text, qsizetype maxBytes) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype fits = 0;
  qsizetype bytes = 0;
  for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
    bytes += QStringView(text).mid(fits, end - fits).toUtf8().size();
    if (bytes > maxBytes) break;
    fits = end;
  }
  return text.left(fits);
}

QRegularExpression pattern(const QString& source, bool caseInsensitive) {
  QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
  if (caseInsensitive) options |= QRegularExpression::CaseInsensitiveOption;
  return QRegularExpression(source, options);
}

}  // namespace brevio::text
