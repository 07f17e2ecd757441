#include "vault/NoteText.h"

namespace brevio {

QStringView trimmedOf(QStringView text, QStringView set) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && set.contains(text[begin])) ++begin;
  while (end > begin && set.contains(text[end - 1])) --end;
  return text.sliced(begin, end - begin);
}

QList<QStringView> splitLines(QStringView text) {
  QList<QStringView> lines;
  qsizetype start = 0;
  while (true) {
    const qsizetype newline = text.indexOf(u'\n', start);
    if (newline < 0) {
      lines.append(text.sliced(start));
      return lines;
    }
    lines.append(text.sliced(start, newline - start));
    start = newline + 1;
  }
}

QString normalizedLineEnds(QString text) {
  if (!text.contains(u'\r')) return text;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  return text;
}

}  // namespace brevio
