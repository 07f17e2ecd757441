#include "support/WordErrorRate.h"

#include "platform/speech/NormalizedWords.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace brevio::test {

namespace {

QString spelledOut(int number) {
  static const char* const kOnes[] = {"zero",    "one",     "two",       "three",    "four",
                                      "five",    "six",     "seven",     "eight",    "nine",
                                      "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                      "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
  static const char* const kTens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
  if (number < 20) return QLatin1String(kOnes[number]);
  QString words = QLatin1String(kTens[number / 10]);
  if (number % 10 != 0) words += u' ' + QLatin1String(kOnes[number % 10]);
  return words;
}

// "I'm" and "I am" are the same words, and the model writes either. Spelled
// out as the model's own scoring does; "'s" stays joined, because the
// possessive is written alike and a transcript may drop its apostrophe.
QString withContractionsSpelledOut(QString text) {
  struct Contraction {
    const char* pattern;
    const char* words;
  };
  static const Contraction kContractions[] = {
      {"\\bwon't\\b", "will not"}, {"\\bcan't\\b", "can not"}, {"n't\\b", " not"},   {"'re\\b", " are"},
      {"'ve\\b", " have"},         {"'ll\\b", " will"},          {"'d\\b", " would"}, {"'m\\b", " am"},
  };
  static const std::vector<std::pair<QRegularExpression, QString>> replacements = [] {
    std::vector<std::pair<QRegularExpression, QString>> compiled;
    for (const Contraction& contraction : kContractions)
      compiled.emplace_back(QRegularExpression(QLatin1String(contraction.pattern), QRegularExpression::CaseInsensitiveOption),
                            QLatin1String(contraction.words));
    return compiled;
  }();
  text.replace(u'\u2019', u'\'');
  for (const auto& [pattern, words] : replacements) text.replace(pattern, words);
  return text;
}

}  // namespace

QStringList scoredWords(const QString& text) {
  static const QRegularExpression breaks(QStringLiteral("[\\p{Pd}/]"), QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression smallNumber(QStringLiteral("^\\d{1,2}$"));
  QString spaced = withContractionsSpelledOut(text);
  spaced.replace(u'%', QStringLiteral(" percent "));
  spaced.replace(breaks, QStringLiteral(" "));
  QStringList words;
  for (const QString& word : normalizedWords(spaced)) {
    if (smallNumber.match(word).hasMatch()) {
      words += spelledOut(word.toInt()).split(u' ');
    } else {
      words += word;
    }
  }
  return words;
}

double wordErrorRate(const QString& reference, const QString& hypothesis) {
  const QStringList expected = scoredWords(reference);
  const QStringList heard = scoredWords(hypothesis);
  // Edit distance over words, one row at a time.
  std::vector<qsizetype> row(static_cast<size_t>(heard.size()) + 1);
  for (size_t j = 0; j < row.size(); ++j) row[j] = static_cast<qsizetype>(j);
  for (qsizetype i = 1; i <= expected.size(); ++i) {
    qsizetype diagonal = row[0];
    row[0] = i;
    for (qsizetype j = 1; j <= heard.size(); ++j) {
      const qsizetype above = row[static_cast<size_t>(j)];
      const qsizetype substitution = diagonal + (expected[i - 1] == heard[j - 1] ? 0 : 1);
      row[static_cast<size_t>(j)] = std::min({substitution, above + 1, row[static_cast<size_t>(j - 1)] + 1});
      diagonal = above;
    }
  }
  const qsizetype errors = row.back();
  if (expected.isEmpty()) return heard.isEmpty() ? 0.0 : 1.0;
  return static_cast<double>(errors) / static_cast<double>(expected.size());
}

std::vector<double> sharesHeardInPlace(const QStringList& references, const QString& hypothesis) {
  QStringList expected;
  std::vector<qsizetype> owner;
  std::vector<qsizetype> sizes;
  for (qsizetype r = 0; r < references.size(); ++r) {
    const QStringList words = scoredWords(references[r]);
    expected += words;
    owner.insert(owner.end(), static_cast<size_t>(words.size()), r);
    sizes.push_back(words.size());
  }
  const QStringList heard = scoredWords(hypothesis);
  const size_t rows = static_cast<size_t>(expected.size()) + 1;
  const size_t columns = static_cast<size_t>(heard.size()) + 1;
  // edits[i][j]: the fewest edits that turn expected[i..] into heard[j..].
  std::vector<qsizetype> edits(rows * columns);
  const auto at = [&](qsizetype i, qsizetype j) -> qsizetype& {
    return edits[static_cast<size_t>(i) * columns + static_cast<size_t>(j)];
  };
  for (qsizetype i = expected.size(); i >= 0; --i)
    for (qsizetype j = heard.size(); j >= 0; --j) {
      if (i == expected.size() || j == heard.size()) {
        at(i, j) = (expected.size() - i) + (heard.size() - j);
        continue;
      }
      at(i, j) = std::min({at(i + 1, j + 1) + (expected[i] == heard[j] ? 0 : 1), at(i + 1, j) + 1, at(i, j + 1) + 1});
    }
  // One fewest-edits path from the start, pairing words wherever the path
  // may: a word equal or substituted is paired, one deleted is not.
  std::vector<qsizetype> paired(static_cast<size_t>(references.size()));
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < expected.size() && j < heard.size()) {
    const qsizetype pairCost = expected[i] == heard[j] ? 0 : 1;
    if (at(i, j) == at(i + 1, j + 1) + pairCost) {
      ++paired[static_cast<size_t>(owner[static_cast<size_t>(i)])];
      ++i;
      ++j;
    } else if (at(i, j) == at(i + 1, j) + 1) {
      ++i;
    } else {
      ++j;
    }
  }
  std::vector<double> shares;
  for (size_t r = 0; r < sizes.size(); ++r)
    shares.push_back(sizes[r] == 0 ? 1.0 : static_cast<double>(paired[r]) / static_cast<double>(sizes[r]));
  return shares;
}

}  // namespace brevio::test
