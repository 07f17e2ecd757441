#include "agent/NoteTranscript.h"

#include "ui/TimeCode.h"

#include <optional>

namespace brevio {

namespace {

QStringView trimmedSpacesAndTabs(QStringView text) {
  qsizetype from = 0;
  qsizetype to = text.size();
  while (from < to && (text[from] == u' ' || text[from] == u'\t')) ++from;
  while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t')) --to;
  return text.mid(from, to - from);
}

bool looksLikeTranscriptLine(QStringView line) {
  const QStringView t = trimmedSpacesAndTabs(line);
  if (!t.startsWith(u'[')) return false;
  const qsizetype close = t.indexOf(u']');
  if (close < 0) return false;
  return parseTimeCode(t.mid(1, close - 1).toString()) && t.mid(close + 1).contains(u':');
}

// The index of the first line of the transcript part, or nothing.
std::optional<qsizetype> transcriptStartLine(const QList<QStringView>& lines) {
  std::optional<qsizetype> heading;
  std::optional<qsizetype> lastHeading;
  std::optional<qsizetype> firstTranscript;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i].startsWith(u"## ")) {
      lastHeading = i;
      if (trimmedSpacesAndTabs(lines[i]) == u"## Transcript") heading = i;
    }
    if (!firstTranscript && looksLikeTranscriptLine(lines[i])) firstTranscript = lastHeading.value_or(i);
  }
  return heading ? heading : firstTranscript;
}

}  // namespace

QList<AttributedLine> noteTranscriptLines(const QString& noteText) {
  QString text = noteText;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (text.isEmpty()) return {};
  const QList<QStringView> lines = QStringView(text).split(u'\n');
  const auto start = transcriptStartLine(lines);
  if (!start) return {};

  QList<AttributedLine> turns;
  for (qsizetype i = *start; i < lines.size(); ++i) {
    const QStringView t = trimmedSpacesAndTabs(lines[i]);
    if (!t.startsWith(u'[')) continue;
    const qsizetype close = t.indexOf(u']');
    if (close < 0) continue;
    const QStringView rest = trimmedSpacesAndTabs(t.mid(close + 1));
    const qsizetype colon = rest.indexOf(u':');
    if (colon < 0) continue;
    const double seconds = parseTimeCode(t.mid(1, close - 1).toString()).value_or(0);
    turns.append({trimmedSpacesAndTabs(rest.left(colon)).toString(), trimmedSpacesAndTabs(rest.mid(colon + 1)).toString(),
                  seconds, seconds});
  }
  if (!turns.isEmpty()) return turns;
  for (qsizetype i = *start; i < lines.size(); ++i) {
    const QStringView t = trimmedSpacesAndTabs(lines[i]);
    if (t.isEmpty() || t.startsWith(u"## ") || t.startsWith(u'<')) continue;
    turns.append({QString(), t.toString(), 0, 0});
  }
  return turns;
}

}  // namespace brevio
