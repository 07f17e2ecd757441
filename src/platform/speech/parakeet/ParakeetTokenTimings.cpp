#include "platform/speech/parakeet/ParakeetTokenTimings.h"

namespace brevio::parakeet {

namespace {

constexpr char16_t kWordBoundary = u'\u2581';

// An id the vocabulary does not hold reads as nothing rather than past its end.
QString pieceOf(const DecodedToken& token, const QStringList& pieces) {
  if (token.id < 0 || token.id >= pieces.size()) return {};
  return pieces.at(token.id);
}

}  // namespace

bool isUnknown(const DecodedToken& token, const QStringList& pieces) {
  return pieceOf(token, pieces) == QStringLiteral("<unk>");
}

QVector<ParakeetTokenTiming> tokenTimings(const std::vector<DecodedToken>& tokens, const QStringList& pieces,
                                          double frameSeconds, double offsetSeconds) {
  QVector<ParakeetTokenTiming> timings;
  timings.reserve(qsizetype(tokens.size()));
  for (const DecodedToken& token : tokens) {
    if (isUnknown(token, pieces)) continue;
    ParakeetTokenTiming timing;
    timing.token = pieceOf(token, pieces);
    timing.tokenId = token.id;
    timing.start = offsetSeconds + token.frame * frameSeconds;
    timing.end = offsetSeconds + (token.frame + token.duration) * frameSeconds;
    timing.confidence = token.confidence;
    timings.push_back(timing);
  }
  return timings;
}

QString tokenText(const std::vector<DecodedToken>& tokens, const QStringList& pieces) {
  QString text;
  for (const DecodedToken& token : tokens)
    if (!isUnknown(token, pieces)) text += pieceOf(token, pieces);
  text.replace(kWordBoundary, u' ');
  return withoutBlankBeforePunctuation(text.trimmed());
}

bool startsWord(const DecodedToken& token, const QStringList& pieces) {
  const QString piece = pieceOf(token, pieces);
  return !piece.isEmpty() && piece.front() == kWordBoundary;
}

}  // namespace brevio::parakeet
