#pragma once

#include <QString>
#include <QStringList>

namespace brevio::test {

// The words of a text as a transcript is judged: lower case, apostrophes
// dropped ("don't" → "dont"), every other mark a word break, "%" read as
// "percent", and whole numbers below 100 written out ("7" → "seven",
// "28" → "twenty eight"), since the model writes small numbers either way.
QStringList normalizedWords(const QString& text);

// Word error rate of `hypothesis` against `reference`: the fewest words
// substituted, deleted and inserted to turn one into the other, over the
// reference's word count (both normalised as above). 0 for two empty texts.
double wordErrorRate(const QString& reference, const QString& hypothesis);

}  // namespace brevio::test
