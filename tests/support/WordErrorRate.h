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

// One step of the fewest edits that turn the words said into the words
// heard, in order, with the index of each word it takes (-1 for none).
enum class WordEdit { same, substituted, deleted, inserted };
struct WordStep {
  WordEdit edit;
  qsizetype said = -1;
  qsizetype heard = -1;
};

// The steps turning `said` into `heard` (words as scored above) by the fewest
// edits, in order. Of equal ways, the one pairing words as late as it can.
std::vector<WordStep> alignedWords(const QStringList& said, const QStringList& heard);

// For each of `references`, said one after another, the share of its words
// that `alignedWords` of them all against `hypothesis` pairs with a word heard, the same or another: read,
// well or badly, rather than left out. A sentence misread keeps nearly all
// its words paired, however few it got right; one never heard keeps at most
// a word or two, as the words around its place are paired with their own
// sentences. 1 for a reference without words.
std::vector<double> sharesHeardInPlace(const QStringList& references, const QString& hypothesis);

}  // namespace brevio::test
