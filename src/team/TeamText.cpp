#include "team/TeamText.h"

namespace brevio {

namespace {

template <typename Blank>
QString trimmed(const QString& text, Blank blank) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  return text.mid(start, end - start);
}

}  // namespace

bool isWhiteSpace(QChar c) { return c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space; }

bool isLineBreak(QChar c) {
  return c == u'\n' || c == u'\r' || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
}

QString trimmedWhiteSpace(const QString& text) { return trimmed(text, isWhiteSpace); }

QString trimmedWhiteSpaceAndNewlines(const QString& text) {
  return trimmed(text, [](QChar c) { return isWhiteSpace(c) || isLineBreak(c); });
}

}  // namespace brevio
