#include "platform/speech/AgreedLanguage.h"

#include <QHash>
#include <QStringList>

#include <cmath>

namespace brevio {

namespace {
constexpr double kConfidenceFloor = 0.5;
constexpr double kSilentWindow = 0.6;
}  // namespace

std::optional<QString> agreedLanguage(const QVector<LanguageDetection>& readings) {
  QHash<QString, double> weighted;
  QStringList order;
  double total = 0;
  for (const LanguageDetection& reading : readings) {
    const double noSpeech = reading.noSpeechProbability.value_or(0.0f);
    if (noSpeech > kSilentWindow || reading.logProbabilities.isEmpty()) continue;
    const double weight = 1.0 - noSpeech;
    total += weight;
    for (const auto& [language, logProbability] : reading.logProbabilities) {
      if (!weighted.contains(language)) order << language;
      weighted[language] += weight * std::exp(double(logProbability));
    }
  }
  if (total <= 0) return std::nullopt;
  std::optional<QString> best;
  for (const QString& language : order)
    if (!best || weighted[language] > weighted[*best]) best = language;
  if (weighted[*best] / total < kConfidenceFloor) return std::nullopt;
  return best;
}

}  // namespace brevio
