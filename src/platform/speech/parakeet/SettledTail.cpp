#include "platform/speech/parakeet/SettledTail.h"

#include <cmath>

namespace brevio::parakeet {

namespace {

constexpr QChar kBlank = u'\u2581';
constexpr double kSampleRate = 16000.0;
constexpr qsizetype kEncoderFrameSamples = 1280;

// A run's first share has no blank before it, whatever its piece: it starts
// the run's first word.
bool startsWordAt(const QVector<ParakeetTokenTiming>& tokens, qsizetype at) {
  return at == 0 || tokens[at].token.startsWith(kBlank);
}

qsizetype wordEnd(const QVector<ParakeetTokenTiming>& tokens, qsizetype start) {
  qsizetype end = start + 1;
  while (end < tokens.size() && !tokens[end].token.startsWith(kBlank)) ++end;
  return end;
}

bool sameWord(const QVector<ParakeetTokenTiming>& a, qsizetype atA, const QVector<ParakeetTokenTiming>& b,
              qsizetype atB) {
  const qsizetype endA = wordEnd(a, atA);
  const qsizetype endB = wordEnd(b, atB);
  if (endA - atA != endB - atB) return false;
  for (qsizetype i = 0; i < endA - atA; ++i) {
    if (a[atA + i].tokenId != b[atB + i].tokenId) return false;
  }
  return true;
}

// The latest word after the first that had its right context; none without one.
std::optional<qsizetype> latestSettledWord(const SettledDecode& settled) {
  for (qsizetype at = settled.tokens.size() - 1; at >= 1; --at) {
    if (settled.tokens[at].start > settled.seconds - kSettledRightContext) continue;
    if (startsWordAt(settled.tokens, at)) return at;
  }
  return std::nullopt;
}

// The tail's word that starts as the settled word at `at` does; none when none does.
std::optional<qsizetype> agreeingTailWord(const SettledDecode& settled, qsizetype at,
                                          const QVector<ParakeetTokenTiming>& tail) {
  const ParakeetTokenTiming& word = settled.tokens[at];
  for (qsizetype j = 0; j < tail.size(); ++j) {
    if (tail[j].tokenId != word.tokenId || std::abs(tail[j].start - word.start) > kMeetingTolerance) continue;
    if (startsWordAt(tail, j) && sameWord(settled.tokens, at, tail, j)) return j;
  }
  return std::nullopt;
}

QVector<ParakeetTokenTiming> joinedAt(const SettledDecode& settled, qsizetype at,
                                      const QVector<ParakeetTokenTiming>& tail, qsizetype from) {
  QVector<ParakeetTokenTiming> joined = settled.tokens.first(at);
  joined += tail.sliced(from);
  ParakeetTokenTiming& meeting = joined[at];
  if (!meeting.token.startsWith(kBlank)) meeting.token.prepend(kBlank);
  return joined;
}

}  // namespace

std::optional<qsizetype> tailDecodeStart(const SettledDecode& settled) {
  const std::optional<qsizetype> latest = latestSettledWord(settled);
  if (!latest) return std::nullopt;
  const double start = settled.tokens[*latest].start - kTailLeadIn;
  if (start < kLeastTailSaving) return std::nullopt;
  return qsizetype(start * kSampleRate) / kEncoderFrameSamples * kEncoderFrameSamples;
}

std::optional<QVector<ParakeetTokenTiming>> joinedAtAgreement(const SettledDecode& settled,
                                                              const QVector<ParakeetTokenTiming>& tail,
                                                              double tailStart) {
  const std::optional<qsizetype> latest = latestSettledWord(settled);
  if (!latest) return std::nullopt;
  for (qsizetype at = *latest; at >= 1; --at) {
    if (settled.tokens[at].start < tailStart + kTailLeftContext) break;
    if (!startsWordAt(settled.tokens, at)) continue;
    if (const std::optional<qsizetype> from = agreeingTailWord(settled, at, tail))
      return joinedAt(settled, at, tail, *from);
  }
  return std::nullopt;
}

QVector<ParakeetTokenTiming> shiftedBy(QVector<ParakeetTokenTiming> tokens, double seconds) {
  for (ParakeetTokenTiming& token : tokens) {
    token.start += seconds;
    token.end += seconds;
  }
  return tokens;
}

QString textOfTimings(const QVector<ParakeetTokenTiming>& tokens) {
  QString text;
  for (const ParakeetTokenTiming& token : tokens) text += token.token;
  return text.replace(kBlank, u' ').trimmed();
}

}  // namespace brevio::parakeet
