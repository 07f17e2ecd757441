#include "agent/Graphemes.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace brevio {

namespace {

bool isPlainAscii(const QString& text) {
  // Printable ASCII and tabs form one character each; CR LF is the one
  // ASCII pair that joins, so it takes the full path.
  return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80 && c != u'\r'; });
}

}  // namespace

GraphemeText::GraphemeText(QString text) : m_text(std::move(text)) {
  if (isPlainAscii(m_text)) {
    m_bounds.resize(m_text.size() + 1);
    for (qsizetype i = 0; i <= m_text.size(); ++i) m_bounds[i] = i;
    return;
  }
  m_bounds.reserve(m_text.size() + 1);
  m_bounds.append(0);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text);
  while (true) {
    const qsizetype next = finder.toNextBoundary();
    if (next < 0) break;
    m_bounds.append(next);
  }
  if (m_bounds.last() != m_text.size()) m_bounds.append(m_text.size());
}

qsizetype GraphemeText::position(qsizetype index) const {
  return m_bounds[std::clamp<qsizetype>(index, 0, count())];
}

QString GraphemeText::mid(qsizetype from, qsizetype length) const {
  const qsizetype start = std::clamp<qsizetype>(from, 0, count());
  const qsizetype end = length < 0 ? count() : std::clamp<qsizetype>(start + length, start, count());
  return m_text.mid(m_bounds[start], m_bounds[end] - m_bounds[start]);
}

qsizetype GraphemeText::indexAt(qsizetype pos) const {
  const auto it = std::upper_bound(m_bounds.cbegin(), m_bounds.cend(), pos);
  return std::max<qsizetype>(0, (it - m_bounds.cbegin()) - 1);
}

qsizetype graphemeCount(const QString& text) { return GraphemeText(text).count(); }

}  // namespace brevio
