// The parts of a note's body: title heading, own sections, the user's notes
// and the transcript. Pure text functions.

#include "vault/NoteText.h"
#include "vault/VaultStore.h"

#include "ui/TimeCode.h"

#include <QRegularExpression>

#include <algorithm>

namespace brevio::VaultStore {
namespace {

constexpr QStringView kLineBreaksAndBlanks = u" \t\n\r";

QString withoutCrLf(const QString& text) {
  if (!text.contains(u'\r')) return text;
  QString copy = text;
  copy.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return copy;
}

// Calls `visit(line, start)` for every line of `text`.
template <typename Visit>
void forEachLine(QStringView text, Visit visit) {
  qsizetype start = 0;
  while (true) {
    const qsizetype newline = text.indexOf(u'\n', start);
    visit(newline < 0 ? text.sliced(start) : text.sliced(start, newline - start), start);
    if (newline < 0) return;
    start = newline + 1;
  }
}

}  // namespace

bool looksLikeTranscriptLine(QStringView line) {
  const QStringView t = trimmedOf(line, kSpacesAndTabs);
  if (!t.startsWith(u'[')) return false;
  const qsizetype close = t.indexOf(u']');
  if (close < 0) return false;
  if (!parseTimeCode(t.sliced(1, close - 1).toString())) return false;
  return t.sliced(close + 1).contains(u':');
}

std::optional<qsizetype> transcriptStart(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  bool found = false;
  qsizetype headingStart = 0;
  qsizetype lastHeading = 0;
  bool headingSeen = false;
  bool seen = false;
  qsizetype firstTranscript = 0;
  forEachLine(text, [&](QStringView line, qsizetype start) {
    if (line.startsWith(u"## ")) {
      lastHeading = start;
      headingSeen = true;
      if (trimmedOf(line, kSpacesAndTabs) == u"## Transcript") {
        headingStart = start;
        found = true;
      }
    }
    if (!seen && looksLikeTranscriptLine(line)) {
      firstTranscript = headingSeen ? lastHeading : start;
      seen = true;
    }
  });
  std::optional<qsizetype> result;
  if (found) result = headingStart;
  else if (seen) result = firstTranscript;
  if (result && *result > 0) *result -= 1;  // the LF that ends the line before
  return result;
}

QList<AttributedLine> transcriptLines(const QString& note) {
  const QString text = withoutCrLf(note);
  const auto start = transcriptStart(text);
  if (!start) return {};
  const QStringView part = QStringView(text).sliced(*start);
  QList<AttributedLine> lines;
  forEachLine(part, [&lines](QStringView line, qsizetype) {
    const QStringView t = trimmedOf(line, kSpacesAndTabs);
    if (!t.startsWith(u'[')) return;
    const qsizetype close = t.indexOf(u']');
    if (close < 0) return;
    const QStringView stamp = t.sliced(1, close - 1);
    const QStringView rest = trimmedOf(t.sliced(close + 1), kSpacesAndTabs);
    const qsizetype colon = rest.indexOf(u':');
    if (colon < 0) return;
    const double seconds = parseTimeCode(stamp.toString()).value_or(0);
    lines.append(AttributedLine{trimmedString(rest.first(colon), kSpacesAndTabs),
                                trimmedString(rest.sliced(colon + 1), kSpacesAndTabs), seconds, seconds});
  });
  if (!lines.isEmpty()) return lines;
  forEachLine(part, [&lines](QStringView line, qsizetype) {
    const QStringView t = trimmedOf(line, kSpacesAndTabs);
    if (t.isEmpty() || t.startsWith(u"## ") || t.startsWith(u'<')) return;
    lines.append(AttributedLine{QString(), t.toString(), 0, 0});
  });
  return lines;
}

QString bodyAfterFrontmatter(const QString& text) {
  if (!text.startsWith(u"---")) return text;
  const QStringList lines = text.split(u'\n');
  for (qsizetype i = 1; i < lines.size(); ++i) {
    if (lines[i] == u"---") return lines.mid(i + 1).join(u'\n');
  }
  return text;
}

QString notesBody(const QString& note) {
  QString body = bodyAfterFrontmatter(withoutCrLf(note));
  if (const auto start = transcriptStart(body)) body.truncate(*start);
  QStringList lines = body.split(u'\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i].startsWith(u"# ")) {
      lines.removeAt(i);
      break;
    }
  }
  return trimmedString(lines.join(u'\n'), kLineBreaksAndBlanks);
}

QString shareableBody(const QString& body) {
  QStringList lines = bodyAfterFrontmatter(withoutCrLf(body)).split(u'\n');
  // Only the heading itself cuts: a line that merely mentions the transcript
  // stays in what is shared.
  const auto transcript = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
    return line.startsWith(u"## ") && trimmedString(line, kLineBreaksAndBlanks) == u"## Transcript";
  });
  lines.erase(transcript, lines.end());
  const auto title = std::find_if(lines.begin(), lines.end(), [](const QString& line) { return line.startsWith(u"# "); });
  if (title != lines.end()) lines.erase(title);
  return trimmedString(lines.join(u'\n'), kLineBreaksAndBlanks);
}

std::optional<QString> yourNotes(const QString& note) {
  static const QRegularExpression heading(QStringLiteral("^## Your notes[ \\t]*$"),
                                          QRegularExpression::MultilineOption);
  static const QRegularExpression nextHeading(QStringLiteral("^## "), QRegularExpression::MultilineOption);
  const QString notes = notesBody(note);
  const QRegularExpressionMatch match = heading.match(notes);
  if (!match.hasMatch()) return std::nullopt;
  const QRegularExpressionMatch next = nextHeading.match(notes, match.capturedEnd());
  const qsizetype end = next.hasMatch() ? next.capturedStart() : notes.size();
  return trimmedString(QStringView(notes).sliced(match.capturedStart(), end - match.capturedStart()),
                       kLineBreaksAndBlanks);
}

QString replacingNotesBody(const QString& note, const QString& sections) {
  const QString text = withoutCrLf(note);
  QString frontmatter;
  QString rest = text;
  if (text.startsWith(u"---")) {
    const QStringList lines = text.split(u'\n');
    for (qsizetype k = 1; k < lines.size(); ++k) {
      if (lines[k] == u"---") {
        frontmatter = lines.first(k + 1).join(u'\n') + u'\n';
        rest = lines.mid(k + 1).join(u'\n');
        break;
      }
    }
  }
  QString transcript;
  QString notesPart = rest;
  if (const auto start = transcriptStart(rest)) {
    transcript = trimmedString(QStringView(rest).sliced(*start), u"\n\r");
    notesPart = rest.left(*start);
  }
  const QString fresh = trimmedString(sections, kLineBreaksAndBlanks);
  QString head;
  const QStringList noteLines = notesPart.split(u'\n');
  for (qsizetype i = 0; i < noteLines.size(); ++i) {
    if (noteLines[i].startsWith(u"# ")) {
      head = noteLines.first(i + 1).join(u'\n') + QStringLiteral("\n\n");
      break;
    }
  }
  QString result = frontmatter + head + fresh;
  if (!transcript.isEmpty()) result += QStringLiteral("\n\n") + transcript + u'\n';
  else result += u'\n';
  return result;
}

}  // namespace brevio::VaultStore
