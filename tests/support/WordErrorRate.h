#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace brevio::test {

// The words of a text as a transcript is scored: the words the product's
// filters count (`brevio::normalizedWords`: lower case, a word's marks
// dropped, "party's" → "partys"), with what scoring adds because the model
// writes the same words more than one way: contractions spelled out ("I'm"
// → "i am", "don't" → "do not"), "%" read as "percent", a dash or slash a
// word break ("twenty-eight", "and/or"), and whole numbers below 100 written
// out ("7" → "seven", "28" → "twenty eight").
QStringList scoredWords(const QString& text);

// Word error rate of `hypothesis` against `reference`: the fewest words
// substituted, deleted and inserted to turn one into the other, over the
// reference's word count (both scored as above). 0 for two empty texts.
double wordErrorRate(const QString& reference, const QString& hypothesis);

// For each of `references`, said one after another, the share of its words
// that the fewest-edits alignment of them all against `hypothesis` (as
// `wordErrorRate` counts) pairs with a word heard, the same or another: read,
// well or badly, rather than left out. A sentence misread keeps nearly all
// its words paired, however few it got right; one never heard keeps at most
// a word or two, as the words around its place are paired with their own
// sentences. 1 for a reference without words.
std::vector<double> sharesHeardInPlace(const QStringList& references, const QString& hypothesis);

}  // namespace brevio::test
