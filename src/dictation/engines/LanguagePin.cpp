#include "dictation/engines/LanguagePin.h"

#include <algorithm>
#include <cmath>

namespace brevio::LanguagePin {

namespace {

double probability(float logProbability) { return double(std::exp(logProbability)); }

}  // namespace

std::optional<QPair<QString, float>> topLanguage(const Table& table) {
  if (table.isEmpty()) return std::nullopt;
  QPair<QString, float> best = table.first();
  for (qsizetype i = 1; i < table.size(); ++i) {
    if (table[i].second > best.second) best = table[i];
  }
  return best;
}

Reading reading(const Table& table, const QStringList& allowed) {
  Reading result;
  const auto top = topLanguage(table);
  if (!top) return result;
  result.globalTop = LanguageRead{top->first, probability(top->second)};
  if (allowed.isEmpty()) {
    result.read = result.globalTop;
    return result;
  }
  Table restricted;
  for (const auto& entry : table) {
    if (allowed.contains(entry.first)) restricted << entry;
  }
  if (const auto restrictedTop = topLanguage(restricted)) {
    double sum = 0;
    for (const auto& entry : restricted) sum += probability(entry.second);
    const double p = probability(restrictedTop->second);
    result.read = LanguageRead{restrictedTop->first, sum > 0 ? p / sum : p};
  } else {
    result.read = LanguageRead{allowed.first(), 0.0};
    result.substitutedCandidate = true;
  }
  return result;
}

QString probabilitySummary(const Table& table, int limit) {
  Table sorted = table;
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return a.first < b.first;
  });
  QStringList parts;
  for (qsizetype i = 0; i < sorted.size() && i < limit; ++i) {
    parts << sorted[i].first + u' ' + QString::asprintf("%.2f", probability(sorted[i].second));
  }
  return parts.join(QStringLiteral(", "));
}

std::pair<State, QString> advance(const State& state, const std::optional<LanguageRead>& detected,
                                  const std::optional<QString>& fallback, bool finalUtterance) {
  if (state.forced) return {state, QStringLiteral("explicit override")};
  State next = state;
  if (!detected) {
    if (state.language) return {state, QStringLiteral("kept pin, nothing detected")};
    if (fallback) {
      next.language = fallback;
      next.confidence.reset();
      return {next, QStringLiteral("explicit fallback, no detection")};
    }
    return {state, QStringLiteral("no detection, no explicit fallback")};
  }
  if (next.streakLanguage == detected->lang) {
    next.streakLength += 1;
  } else {
    next.streakLanguage = detected->lang;
    next.streakLength = 1;
  }
  if (finalUtterance || next.streakLength >= 2) {
    next.language = detected->lang;
    next.confidence = detected->p;
    next.settled = true;
    return {next, finalUtterance ? QStringLiteral("final full-utterance detection")
                                 : QStringLiteral("agreement on %1 reads").arg(next.streakLength)};
  }
  if (fallback) {
    next.language = fallback;
    next.confidence.reset();
    return {next, QStringLiteral("explicit fallback, awaiting agreement")};
  }
  next.language = detected->lang;
  next.confidence = detected->p;
  return {next, QStringLiteral("provisional read, awaiting agreement")};
}

}  // namespace brevio::LanguagePin
