#include "agent/SpeakerRuns.h"

#include "agent/Graphemes.h"

#include <algorithm>

namespace brevio {

namespace {

struct Span {
  qsizetype from = 0;
  qsizetype to = 0;
  std::optional<QString> label;
};

bool isWhitespace(const QString& character) {
  return !character.isEmpty() && std::all_of(character.cbegin(), character.cend(), [](QChar c) { return c.isSpace(); });
}

bool onlyWhitespace(const GraphemeText& text, qsizetype from, qsizetype to) {
  for (qsizetype i = from; i < to; ++i)
    if (!isWhitespace(text.at(i))) return false;
  return true;
}

bool isAscii(QStringView text) {
  return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Characters match when they are canonically equivalent, so a line in one
// normal form still lines up with the text in another.
bool matchesAt(const GraphemeText& text, qsizetype at, const GraphemeText& line) {
  if (at + line.count() > text.count()) return false;
  const qsizetype from = text.position(at);
  const QStringView candidate = QStringView(text.text()).mid(from, text.position(at + line.count()) - from);
  if (candidate == line.text()) return true;
  if (isAscii(candidate) && isAscii(line.text())) return false;
  return candidate.toString().normalized(QString::NormalizationForm_C) ==
         line.text().normalized(QString::NormalizationForm_C);
}

// The spans the lines cover, or nothing when they do not line up with the text.
std::optional<QList<Span>> alignLines(const GraphemeText& text, const QList<LiveTextLine>& lines) {
  QList<Span> spans;
  qsizetype p = 0;
  for (const LiveTextLine& line : lines) {
    if (line.text.isEmpty()) continue;
    const GraphemeText lineText(line.text);
    qsizetype i = p;
    while (!matchesAt(text, i, lineText)) {
      if (i >= text.count() || !isWhitespace(text.at(i))) return std::nullopt;
      ++i;
    }
    spans.append({p, i + lineText.count(), line.unsure ? std::nullopt : line.speaker});
    p = spans.last().to;
  }
  if (spans.isEmpty() || !onlyWhitespace(text, p, text.count())) return std::nullopt;
  spans.last().to = text.count();
  return spans;
}

}  // namespace

QList<SpeakerRun> speakerRuns(const QString& confirmed, qint64 start, const QList<LiveTextLine>& lines) {
  const GraphemeText text(confirmed);
  const qsizetype n = text.count();
  const qsizetype s = std::clamp<qsizetype>(start, 0, n);
  const QList<SpeakerRun> fallback{{text.mid(s), std::nullopt}};
  if (lines.isEmpty() || s >= n) return fallback;

  const auto spans = alignLines(text, lines);
  if (!spans) return fallback;

  QList<SpeakerRun> runs;
  for (const Span& span : *spans) {
    if (span.to <= s) continue;
    const qsizetype from = std::max(span.from, s);
    const QString piece = text.mid(from, span.to - from);
    const auto label = onlyWhitespace(text, from, span.to) ? std::nullopt : span.label;
    if (!runs.isEmpty() && runs.last().speaker == label) {
      runs.last().text += piece;
    } else {
      runs.append({piece, label});
    }
  }
  return runs;
}

}  // namespace brevio
