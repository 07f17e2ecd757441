#include "speech/whisper/LiveTextContinuity.h"

#include "speech/whisper/SegmentFilter.h"

namespace brevio {

QString trimOverlap(const QString& newText, const QString& previous) {
  const QString a = newText.trimmed();
  const QString b = previous.trimmed();
  if (a.isEmpty() || b.isEmpty()) return a;
  const QStringList words = a.split(u' ');
  for (qsizetype k = words.size(); k >= 1; --k) {
    const QString p = words.mid(0, k).join(u' ');
    if (p.isEmpty()) continue;
    if (!b.endsWith(p)) continue;
    const qsizetype at = b.size() - p.size();
    if (at > 0 && !b.at(at - 1).isSpace()) continue;
    if (k == 1 && p != a) break;
    return words.mid(k).join(u' ').trimmed();
  }
  return a;
}

QVector<LiveSpeakerLine> trimLeadingCharacters(const QVector<LiveSpeakerLine>& lines, const QString& trimmed,
                                               const QString& untrimmed) {
  if (lines.isEmpty() || trimmed.isEmpty()) return {};
  qsizetype gap = untrimmed.trimmed().size() - trimmed.size();
  if (gap <= 0) return lines;
  QVector<LiveSpeakerLine> rest = lines;
  while (!rest.isEmpty()) {
    const QString text = rest.front().text.trimmed();
    if (gap < text.size()) break;
    rest.removeFirst();
    gap -= text.size();
    if (gap > 0) gap -= 1;
    if (gap <= 0) return rest;
  }
  if (!rest.isEmpty() && gap > 0) rest.front().text = rest.front().text.trimmed().mid(gap).trimmed();
  return rest;
}

QString joinParagraphs(const QString& first, const QString& second) {
  if (first.isEmpty()) return second;
  if (second.isEmpty()) return first;
  return first + QStringLiteral("\n\n") + second;
}

QString segmentsText(const QVector<RecognizedSegment>& segments) {
  QStringList texts;
  for (const RecognizedSegment& segment : segments) texts << segment.text;
  return stripSpecialTokens(texts.join(u' '));
}

QString linesText(const QVector<LiveSpeakerLine>& lines) {
  QStringList texts;
  for (const LiveSpeakerLine& line : lines) texts << line.text;
  return texts.join(u' ');
}

}  // namespace brevio
