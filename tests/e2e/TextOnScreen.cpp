#include "e2e/TextOnScreen.h"

#include <QStringList>

#include <algorithm>

namespace brevio::e2e {

namespace {

QString normalizedWord(const QString& word) {
  QString kept;
  for (const QChar c : word)
    if (c.isLetterOrNumber()) kept.append(c.toLower());
  return kept;
}

int editDistance(const QString& a, const QString& b) {
  QList<int> previous(b.size() + 1), current(b.size() + 1);
  for (qsizetype j = 0; j <= b.size(); ++j) previous[j] = int(j);
  for (qsizetype i = 1; i <= a.size(); ++i) {
    current[0] = int(i);
    for (qsizetype j = 1; j <= b.size(); ++j) {
      const int substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
    }
    std::swap(previous, current);
  }
  return previous[b.size()];
}

bool wordsMatch(const QString& seen, const QString& wanted) {
  if (seen == wanted) return true;
  return wanted.size() >= 4 && editDistance(seen, wanted) <= 1;
}

}  // namespace

QList<QList<ScreenWord>> screenRows(QList<ScreenWord> words) {
  std::sort(words.begin(), words.end(),
            [](const ScreenWord& a, const ScreenWord& b) { return a.box.center().y() < b.box.center().y(); });
  QList<QList<ScreenWord>> rows;
  for (const ScreenWord& word : words) {
    if (!rows.isEmpty()) {
      const QRect& last = rows.last().last().box;
      if (std::abs(word.box.center().y() - last.center().y()) <= std::max(last.height(), word.box.height()) / 2) {
        rows.last().append(word);
        continue;
      }
    }
    rows.append(QList<ScreenWord>{word});
  }
  for (auto& row : rows)
    std::sort(row.begin(), row.end(), [](const ScreenWord& a, const ScreenWord& b) { return a.box.x() < b.box.x(); });
  return rows;
}

QList<ScreenWord> parseRecognizedWords(const QByteArray& tsv) {
  QList<ScreenWord> words;
  for (const QByteArray& line : tsv.split('\n')) {
    const QList<QByteArray> fields = line.split('\t');
    if (fields.size() < 12 || fields[0] != "5") continue;
    const QString text = QString::fromUtf8(fields[11]).trimmed();
    if (text.isEmpty()) continue;
    words.append({text, QRect(fields[6].toInt(), fields[7].toInt(), fields[8].toInt(), fields[9].toInt())});
  }
  return words;
}

std::optional<QRect> locateText(const QList<ScreenWord>& words, const QString& text) {
  QStringList wanted;
  for (const QString& part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    if (const QString word = normalizedWord(part); !word.isEmpty()) wanted.append(word);
  if (wanted.isEmpty()) return std::nullopt;
  const QList<QList<ScreenWord>> rows = screenRows(words);
  // Words read exactly win over a forgiven misreading elsewhere: "Share
  // changes" must not land on "Shared Changes not shared" before it.
  for (const bool forgiving : {false, true}) {
    for (const QList<ScreenWord>& row : rows) {
      QList<ScreenWord> readable;
      for (const ScreenWord& word : row)
        if (!normalizedWord(word.text).isEmpty()) readable.append(word);
      for (qsizetype start = 0; start + wanted.size() <= readable.size(); ++start) {
        bool all = true;
        QRect box;
        for (qsizetype i = 0; i < wanted.size() && all; ++i) {
          const QString seen = normalizedWord(readable[start + i].text);
          all = forgiving ? wordsMatch(seen, wanted[i]) : seen == wanted[i];
          box = box.united(readable[start + i].box);
        }
        if (all) return box;
      }
    }
  }
  return std::nullopt;
}

QString readRows(const QList<ScreenWord>& words) {
  QStringList lines;
  for (const QList<ScreenWord>& row : screenRows(words)) {
    QStringList texts;
    for (const ScreenWord& word : row) texts.append(word.text);
    lines.append(texts.join(QLatin1Char(' ')));
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace brevio::e2e
