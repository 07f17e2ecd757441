#include "platform/speech/parakeet/PieceSpelling.h"

#include <optional>

namespace brevio::parakeet {

namespace {

constexpr QChar kWordBoundary(0x2581);
// What the tokenizer writes for a piece it could not spell. The toolkit
// shows it, blanks and all, rather than dropping it, so the words either
// side stay apart and a reader sees that something was not understood.
const QString kUnknownSurface = QStringLiteral(" \u2047 ");

char32_t codePointAt(const QString& text, qsizetype i) {
  if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
    return QChar::surrogateToUcs4(text[i], text[i + 1]);
  return text[i].unicode();
}

// Pieces the vocabulary holds for its own use or only after a word
// boundary spell no mark that stands on its own.
bool spellsMarksOnItsOwn(const QString& piece) {
  const bool bracketed = piece.size() >= 2 && ((piece.front() == u'[' && piece.back() == u']') ||
                                               (piece.front() == u'<' && piece.back() == u'>'));
  return !bracketed && !piece.startsWith(QStringLiteral("##")) && !piece.startsWith(kWordBoundary) &&
         !piece.trimmed().isEmpty();
}

// The first character after position `i` of part `p`, in that part or a later one.
std::optional<char32_t> characterAfter(const QStringList& parts, qsizetype p, qsizetype i) {
  if (i + 1 < parts[p].size()) return codePointAt(parts[p], i + 1);
  for (qsizetype next = p + 1; next < parts.size(); ++next)
    if (!parts[next].isEmpty()) return codePointAt(parts[next], 0);
  return std::nullopt;
}

}  // namespace

PieceSpelling::PieceSpelling(QStringList pieces, std::optional<int> unknown)
    : m_pieces(std::move(pieces)), m_unknown(unknown) {
  for (qsizetype id = 0; id < m_pieces.size(); ++id) {
    const QString& piece = m_pieces.at(id);
    if (isUnknown(int(id))) continue;
    if (!spellsMarksOnItsOwn(piece)) continue;
    for (char32_t character : piece.toUcs4())
      if (QChar::isPunct(character)) m_marks.insert(character);
  }
}

bool PieceSpelling::isUnknown(int id) const {
  return m_unknown && id == *m_unknown;
}

bool PieceSpelling::startsWord(int id) const {
  if (isUnknown(id)) return true;
  if (id < 0 || id >= m_pieces.size()) return false;
  const QString& piece = m_pieces.at(id);
  if (!piece.startsWith(kWordBoundary)) return false;
  return piece.size() == 1 || !m_marks.contains(codePointAt(piece, 1));
}

QStringList PieceSpelling::parts(const std::vector<int>& ids) const {
  QStringList parts;
  parts.reserve(qsizetype(ids.size()));
  bool textBegun = false;
  for (int id : ids) {
    QString part;
    if (isUnknown(id)) {
      part = kUnknownSurface;
    } else if (id >= 0 && id < m_pieces.size()) {
      part = m_pieces.at(id);
      if (!textBegun && part.startsWith(kWordBoundary)) part.remove(0, 1);
      part.replace(kWordBoundary, u' ');
    }
    textBegun = textBegun || !part.isEmpty();
    parts << part;
  }
  // One blank only: more than one before a mark is the model's own doing,
  // which the publisher leaves as it is.
  for (qsizetype p = 0; p < parts.size(); ++p) {
    QString& part = parts[p];
    for (qsizetype i = 0; i < part.size(); ++i) {
      if (!part[i].isSpace()) continue;
      const std::optional<char32_t> next = characterAfter(parts, p, i);
      if (next && m_marks.contains(*next)) part.remove(i--, 1);
    }
  }
  return parts;
}

QString PieceSpelling::text(const std::vector<int>& ids) const { return parts(ids).join(QString()).trimmed(); }

}  // namespace brevio::parakeet
