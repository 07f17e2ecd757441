#include "platform/speech/parakeet/ParakeetTokenTimings.h"

namespace brevio::parakeet {

namespace {

std::vector<int> idsOf(const std::vector<DecodedToken>& tokens) {
  std::vector<int> ids;
  ids.reserve(tokens.size());
  for (const DecodedToken& token : tokens) ids.push_back(token.id);
  return ids;
}

}  // namespace

QVector<ParakeetTokenTiming> tokenTimings(const std::vector<DecodedToken>& tokens, const PieceSpelling& spelling,
                                          double frameSeconds, double offsetSeconds) {
  const QStringList parts = spelling.parts(idsOf(tokens));
  QVector<ParakeetTokenTiming> timings;
  timings.reserve(qsizetype(tokens.size()));
  for (size_t i = 0; i < tokens.size(); ++i) {
    const DecodedToken& token = tokens[i];
    ParakeetTokenTiming timing;
    timing.token = QString(parts.at(qsizetype(i))).replace(u' ', u'\u2581');
    timing.tokenId = token.id;
    timing.start = offsetSeconds + token.frame * frameSeconds;
    timing.end = offsetSeconds + (token.frame + token.duration) * frameSeconds;
    timing.confidence = token.confidence;
    timings.push_back(timing);
  }
  return timings;
}

QString tokenText(const std::vector<DecodedToken>& tokens, const PieceSpelling& spelling) {
  return spelling.text(idsOf(tokens));
}

bool startsWord(const DecodedToken& token, const PieceSpelling& spelling) { return spelling.startsWord(token.id); }

}  // namespace brevio::parakeet
