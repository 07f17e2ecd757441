#include "dictation/InsertionVerifier.h"

#include "dictation/DictationDesktop.h"

#include <QTextBoundaryFinder>

namespace brevio {
namespace {

constexpr float kReadTimeout = 0.25f;
constexpr int kProbeLength = 24;

// The number of user-perceived characters.
qint64 graphemeCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qint64 count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

// The last `count` user-perceived characters of the text.
QString lastCharacters(const QString& text, int count) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.toEnd();
  qsizetype start = text.size();
  for (int i = 0; i < count; ++i) {
    const qsizetype previous = finder.toPreviousBoundary();
    if (previous < 0) break;
    start = previous;
  }
  return text.mid(start);
}

QString withoutWhitespace(const QString& text) {
  QString result;
  for (const QChar c : text)
    if (!c.isSpace()) result += c;
  return result;
}

}  // namespace

InsertionSnapshot InsertionVerifier::snapshot() const {
  InsertionSnapshot reading;
  if (!m_element) return reading;
  reading.sawElement = true;
  const std::optional<qint64> count = m_desktop->characterCount(*m_element, kReadTimeout);
  if (count && *count > kValueLimit) {
    reading.length = count;
    reading.valueSkipped = true;
    return reading;
  }
  reading.value = m_desktop->text(*m_element, kReadTimeout);
  if (reading.value) reading.caret = m_desktop->caretOffset(*m_element, kReadTimeout);
  reading.length = count ? count : reading.value ? std::optional<qint64>(graphemeCount(*reading.value)) : std::nullopt;
  return reading;
}

InsertionVerdict insertionVerdict(const InsertionSnapshot& before, const InsertionSnapshot& after, const QString& text) {
  const QString probe = lastCharacters(text, kProbeLength);
  bool probeDecided = false;
  if (!probe.isEmpty() && after.value && after.value->contains(probe)) {
    if (!before.value || !before.value->contains(probe)) return InsertionVerdict::landed;
    probeDecided = true;
  }
  Q_UNUSED(probeDecided);
  const auto fallback = [&] { return text.isEmpty() ? InsertionVerdict::unproven : InsertionVerdict::unchanged; };
  if (!before.length || !after.length) {
    if (!before.value || !after.value || *before.value != *after.value) return InsertionVerdict::unproven;
    return fallback();
  }
  if (*before.length < *after.length) return InsertionVerdict::landed;
  if (*before.length > *after.length) return InsertionVerdict::unproven;
  if (before.value && after.value) return *before.value == *after.value ? InsertionVerdict::unchanged : InsertionVerdict::landed;
  if (before.valueSkipped || after.valueSkipped || !before.sawElement) return InsertionVerdict::unproven;
  return fallback();
}

bool fieldShowsInsertedText(const std::optional<QString>& value, const QString& text,
                            const std::optional<QString>& before) {
  if (!value || value->isEmpty()) return true;
  const QString probe = withoutWhitespace(lastCharacters(text, kProbeLength));
  if (probe.isEmpty()) return true;
  if (withoutWhitespace(*value).contains(probe)) return true;
  if (!before) return false;
  const QString marker = QStringLiteral("[Pasted ");
  return value->count(marker) > before->count(marker);
}

QStringList typingChunks(const QString& text) {
  QStringList chunks;
  QString gathered;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  while (true) {
    const qsizetype end = finder.toNextBoundary();
    if (end < 0) break;
    gathered += QStringView(text).mid(start, end - start);
    start = end;
    if (gathered.size() >= 16) {
      chunks << gathered;
      gathered.clear();
    }
  }
  if (!gathered.isEmpty()) chunks << gathered;
  return chunks;
}

QString verdictLogWord(InsertionVerdict verdict) {
  switch (verdict) {
    case InsertionVerdict::landed: return QStringLiteral("landed");
    case InsertionVerdict::unchanged: return QStringLiteral("the target did not change");
    case InsertionVerdict::unproven: return QStringLiteral("unproven");
  }
  return {};
}

}  // namespace brevio
