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

std::vector<WordStep> alignedWords(const QStringList& said, const QStringList& heard) {
  const qsizetype n = said.size();
  const qsizetype m = heard.size();
  std::vector<std::vector<qsizetype>> cost(size_t(n + 1), std::vector<qsizetype>(size_t(m + 1)));
  for (qsizetype i = 0; i <= n; ++i) cost[size_t(i)][0] = i;
  for (qsizetype j = 0; j <= m; ++j) cost[0][size_t(j)] = j;
  for (qsizetype i = 1; i <= n; ++i)
    for (qsizetype j = 1; j <= m; ++j)
      cost[size_t(i)][size_t(j)] = std::min({cost[size_t(i - 1)][size_t(j - 1)] + (said[i - 1] == heard[j - 1] ? 0 : 1),
                                             cost[size_t(i - 1)][size_t(j)] + 1, cost[size_t(i)][size_t(j - 1)] + 1});
  std::vector<WordStep> steps;
  qsizetype i = n;
  qsizetype j = m;
  while (i > 0 || j > 0) {
    const qsizetype here = cost[size_t(i)][size_t(j)];
    if (i > 0 && j > 0 && here == cost[size_t(i - 1)][size_t(j - 1)] + (said[i - 1] == heard[j - 1] ? 0 : 1)) {
      steps.push_back({said[i - 1] == heard[j - 1] ? WordEdit::same : WordEdit::substituted, i - 1, j - 1});
      --i;
      --j;
    } else if (i > 0 && here == cost[size_t(i - 1)][size_t(j)] + 1) {
      steps.push_back({WordEdit::deleted, i - 1, -1});
      --i;
    } else {
      steps.push_back({WordEdit::inserted, -1, j - 1});
      --j;
    }
  }
  std::reverse(steps.begin(), steps.end());
  return steps;
}

std::vector<double> sharesHeardInPlace(const QStringList& references, const QString& hypothesis) {
  QStringList said;
  std::vector<qsizetype> owner;
  for (qsizetype r = 0; r < references.size(); ++r) {
    const QStringList words = scoredWords(references[r]);
    said += words;
    owner.insert(owner.end(), static_cast<size_t>(words.size()), r);
  }
  std::vector<qsizetype> paired(static_cast<size_t>(references.size()));
  for (const WordStep& step : alignedWords(said, scoredWords(hypothesis)))
    if (step.edit == WordEdit::same || step.edit == WordEdit::substituted)
      ++paired[static_cast<size_t>(owner[static_cast<size_t>(step.said)])];
  std::vector<double> shares;
  for (qsizetype r = 0; r < references.size(); ++r) {
    const qsizetype size = std::count(owner.begin(), owner.end(), r);
    shares.push_back(size == 0 ? 1.0 : static_cast<double>(paired[static_cast<size_t>(r)]) / static_cast<double>(size));
  }
  return shares;
}

}  // namespace brevio::test
