#pragma once

#include "platform/speech/ParakeetBackend.h"
#include "platform/speech/parakeet/ParakeetNetwork.h"
#include "platform/speech/parakeet/PieceSpelling.h"

#include <QString>
#include <QVector>

#include <vector>

namespace brevio::parakeet {

// The timings of decoded tokens: a token starts at its frame and ends where
// its duration moves the decoder on to, `offsetSeconds` later when the
// decoded audio began there. Each token's text is its share of the run's
// text, "▁" for each blank it puts there, so the word merger joins exactly
// what the text joins: the unknown piece reads "▁⁇▁", a mark written
// straight after the word before has no "▁".
QVector<ParakeetTokenTiming> tokenTimings(const std::vector<DecodedToken>& tokens, const PieceSpelling& spelling,
                                          double frameSeconds, double offsetSeconds = 0);

// The text the tokens spell, as the model's publisher writes it, trimmed.
QString tokenText(const std::vector<DecodedToken>& tokens, const PieceSpelling& spelling);

// Whether the token begins a word.
bool startsWord(const DecodedToken& token, const PieceSpelling& spelling);

}  // namespace brevio::parakeet
