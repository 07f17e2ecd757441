#include "screen/ScreenFrameSelector.h"

#include <bit>
#include <cstdlib>

namespace brevio {

std::optional<ScreenFingerprint> ScreenFingerprint::of(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  // Every pixel counts toward its cell: a painter's smooth drawing samples
  // only a few pixels per cell at this reduction, so new text on a light
  // window mostly fell between the samples and the picture read as unchanged.
  const QImage grey = image.scaled(kWidth, kHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_Grayscale8);
  if (grey.size() != QSize(kWidth, kHeight)) return std::nullopt;
  ScreenFingerprint fingerprint;
  for (int y = 0; y < kHeight; ++y) {
    const uchar* row = grey.constScanLine(y);
    std::copy(row, row + kWidth, fingerprint.cells.begin() + y * kWidth);
  }
  return fingerprint;
}

ScreenFrameSelector::ScreenFrameSelector() : ScreenFrameSelector(Tuning{}) {}

ScreenFrameSelector::ScreenFrameSelector(Tuning tuning) : m_tuning(tuning) { m_steady.fill(true); }

ScreenFrameSelector::Verdict ScreenFrameSelector::observe(const ScreenFingerprint& fingerprint) {
  if (!m_previous) {
    m_previous = fingerprint;
    return Verdict::baseline;
  }
  const unsigned mask = (1u << m_tuning.volatileWindow) - 1;
  int steadyCount = 0;
  int changedCount = 0;
  for (int k = 0; k < ScreenFingerprint::kCells; ++k) {
    const int d = std::abs(int(fingerprint.cells[size_t(k)]) - int(m_previous->cells[size_t(k)]));
    const unsigned moved = d > m_tuning.motionDelta ? 1u : 0u;
    m_history[size_t(k)] = uint8_t((((unsigned(m_history[size_t(k)]) << 1) & 0xFFu) | moved) & mask);
    if (std::popcount(unsigned(m_history[size_t(k)])) < m_tuning.volatileAfter) {
      if (m_volatileLeft[size_t(k)] > 0) --m_volatileLeft[size_t(k)];
    } else {
      m_volatileLeft[size_t(k)] = m_tuning.volatileHold;
    }
    m_steady[size_t(k)] = m_volatileLeft[size_t(k)] == 0;
    if (m_steady[size_t(k)]) {
      ++steadyCount;
      if (d > m_tuning.cellDelta) ++changedCount;
    }
  }
  if (steadyCount < m_tuning.minSteadyShare * ScreenFingerprint::kCells ||
      double(changedCount) / steadyCount >= m_tuning.stableBelow) {
    m_previous = fingerprint;
    return Verdict::unsettled;
  }
  if (m_lastExamined && changedShare(fingerprint, *m_lastExamined) <= m_tuning.candidateAbove) {
    m_previous = fingerprint;
    return Verdict::unchanged;
  }
  m_pending = fingerprint;
  m_previous = fingerprint;
  return Verdict::candidate;
}

void ScreenFrameSelector::commitExamined() {
  if (m_pending) m_lastExamined = m_pending;
  m_pending.reset();
}

ScreenFrameSelector::TextVerdict ScreenFrameSelector::judgeText(const QString& text, const QDateTime& at) {
  using Kind = TextVerdict::Kind;
  if (!m_pending) return {Kind::noPending, false};
  const ScreenFingerprint pending = *m_pending;
  m_lastExamined = pending;
  m_pending.reset();
  const QSet<QString> words = screenTextTokens(text);
  bool newText = true;
  if (m_lastKept) {
    const QSet<QString>& kept = m_lastKept->second;
    newText = screenTokenJaccard(words, kept) < m_tuning.textJaccardBelow;
    if (!newText) {
      qsizetype unseen = 0;
      for (const QString& word : words)
        if (!kept.contains(word)) ++unseen;
      newText = unseen >= m_tuning.newTokensAtLeast;
    }
    if (!newText && changedShare(pending, m_lastKept->first) <= m_tuning.structuralAbove) return {Kind::similar, false};
  }
  while (!m_keptTimes.isEmpty() && m_keptTimes.first().msecsTo(at) >= 3'600'000) m_keptTimes.removeFirst();
  if (m_keptTimes.size() >= m_tuning.maxKeptPerHour) return {Kind::hourlyCap, false};
  m_keptTimes.append(at);
  m_lastKept = std::make_pair(pending, words);
  return {Kind::keep, newText};
}

double ScreenFrameSelector::changedShare(const ScreenFingerprint& a, const ScreenFingerprint& b) const {
  int steady = 0;
  int changed = 0;
  for (int k = 0; k < ScreenFingerprint::kCells; ++k) {
    if (!m_steady[size_t(k)]) continue;
    ++steady;
    if (std::abs(int(a.cells[size_t(k)]) - int(b.cells[size_t(k)])) > m_tuning.cellDelta) ++changed;
  }
  return steady == 0 ? 0 : double(changed) / steady;
}

QSet<QString> screenTextTokens(const QString& text) {
  QSet<QString> words;
  QString word;
  const auto flush = [&] {
    if (word.size() >= 2) words.insert(word);
    word.clear();
  };
  for (const QChar c : text.toLower()) {
    if (c.isLetterOrNumber()) word.append(c);
    else flush();
  }
  flush();
  return words;
}

double screenTokenJaccard(const QSet<QString>& a, const QSet<QString>& b) {
  if (a.isEmpty() && b.isEmpty()) return 1;
  const qsizetype common = QSet<QString>(a).intersect(b).size();
  return double(common) / double(a.size() + b.size() - common);
}

}  // namespace brevio
