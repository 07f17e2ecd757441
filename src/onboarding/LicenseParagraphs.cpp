#include "onboarding/LicenseParagraphs.h"

#include <QRegularExpression>

namespace brevio {

namespace {

// Spaces and tabs and the other space separators; never line breaks.
bool isBlankCharacter(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

QString trimmedBlanks(const QString& line) {
  qsizetype start = 0;
  qsizetype end = line.size();
  while (start < end && isBlankCharacter(line.at(start))) ++start;
  while (end > start && isBlankCharacter(line.at(end - 1))) --end;
  return line.mid(start, end - start);
}

qsizetype leadingIndent(const QString& line) {
  qsizetype count = 0;
  while (count < line.size() && (line.at(count) == QLatin1Char(' ') || line.at(count) == QLatin1Char('\t'))) ++count;
  return count;
}

// Lists, tables, headings, quotes and indented blocks keep their lines.
bool keepsItsLine(const QString& line) {
  static const QRegularExpression numbered(QStringLiteral("^(\\d+[.)]|\\([a-z0-9]{1,4}\\)) "));
  if (line.isEmpty()) return false;
  const QChar first = line.at(0);
  if (first == QLatin1Char(' ') || first == QLatin1Char('\t')) return true;
  if (QStringLiteral("-*•|#>").contains(first)) return true;
  return numbered.match(line).hasMatch();
}

}  // namespace

std::optional<QString> reflowParagraph(const QString& piece) {
  QStringList lines;
  for (const QString& line : piece.split(QLatin1Char('\n')))
    if (!trimmedBlanks(line).isEmpty()) lines.append(line);
  if (lines.isEmpty()) return std::nullopt;

  qsizetype common = leadingIndent(lines.first());
  for (const QString& line : std::as_const(lines)) common = std::min(common, leadingIndent(line));
  for (QString& line : lines) line.remove(0, common);

  bool keep = false;
  for (qsizetype i = 1; i < lines.size() && !keep; ++i) keep = keepsItsLine(lines.at(i));
  if (keep) return lines.join(QLatin1Char('\n'));
  for (QString& line : lines) line = trimmedBlanks(line);
  return lines.join(QLatin1Char(' '));
}

QStringList licenseParagraphs(const QString& text) {
  QString unified = text;
  unified.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  QStringList paragraphs;
  for (const QString& piece : unified.split(QLatin1String("\n\n")))
    if (const std::optional<QString> paragraph = reflowParagraph(piece)) paragraphs.append(*paragraph);
  return paragraphs;
}

}  // namespace brevio
