#include "platform/speech/AgreedLanguage.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {
constexpr double kConfidenceFloor = 0.5;
constexpr double kSilentWindow = 0.6;
constexpr double kAlsoHeard = 0.2;
// How much likelier than the window's language a part's own reading must find
// another for the part to be in it where the window never heard that one.
constexpr double kClearlyLikelier = 2.0;
// Below this, a window's reading is not certain of the window's language
// (where the model's encoding blends a part into the window around it).
constexpr double kCertainWindow = 0.995;
// Below this, a part's stretch of the window's encoding is unsure of the
// window's language.
constexpr double kSureWithin = 0.8;
// A language the window's encoding of a part gives this much is in it.
constexpr double kTraceWithin = 0.05;
// A part's own reading this sure of a language is no guess.
constexpr double kUnmistakable = 0.9;

double probabilityOf(const LanguageDetection& reading, const QString& language) {
  for (const auto& [code, logProbability] : reading.logProbabilities)
    if (code == language) return std::exp(double(logProbability));
  return 0;
}
}  // namespace

std::optional<QString> agreedLanguage(const QVector<LanguageDetection>& readings, const QVector<bool>& voiced) {
  QHash<QString, double> weighted;
  QStringList order;
  double total = 0;
  for (qsizetype i = 0; i < readings.size(); ++i) {
    const LanguageDetection& reading = readings[i];
    const bool heard = i < voiced.size() && voiced[i];
    const double noSpeech = heard ? 0.0 : double(reading.noSpeechProbability.value_or(0.0f));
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

QStringList otherLanguagesHeard(const LanguageDetection& reading, const QString& language, bool voiced) {
  QStringList heard;
  if (!voiced && reading.noSpeechProbability.value_or(0.0f) > kSilentWindow) return heard;
  for (const auto& [other, logProbability] : reading.logProbabilities)
    if (other != language && std::exp(double(logProbability)) >= kAlsoHeard) heard << other;
  return heard;
}

std::optional<QString> partLanguage(const LanguageDetection& part, const QString& windowLanguage, const QStringList& heard,
                                    bool voiced) {
  if (!voiced && part.noSpeechProbability.value_or(0.0f) > kSilentWindow) return std::nullopt;
  std::optional<QString> likeliest;
  float best = -INFINITY;
  for (const auto& [language, logProbability] : part.logProbabilities) {
    if (language != windowLanguage && !heard.contains(language)) continue;
    if (logProbability > best) {
      best = logProbability;
      likeliest = language;
    }
  }
  if (!likeliest || *likeliest == windowLanguage || std::exp(double(best)) < kAlsoHeard) return std::nullopt;
  return likeliest;
}

std::optional<QString> turnLanguage(const QVector<LanguageDetection>& turn, const QString& windowLanguage) {
  const std::optional<QString> agreed = agreedLanguage(turn, QVector<bool>(turn.size(), true));
  if (agreed == windowLanguage) return std::nullopt;
  return agreed;
}

QStringList languagesHeardInTurn(const QStringList& heardInWindow, const LanguageDetection& part,
                                 const QString& windowLanguage) {
  double windows = 0;
  for (const auto& [language, logProbability] : part.logProbabilities)
    if (language == windowLanguage) windows = std::exp(double(logProbability));
  QStringList heard = heardInWindow;
  for (const auto& [language, logProbability] : part.logProbabilities) {
    const double probability = std::exp(double(logProbability));
    if (language == windowLanguage || heard.contains(language)) continue;
    if (probability >= kAlsoHeard && probability >= kClearlyLikelier * windows) heard << language;
  }
  return heard;
}

bool doubtsPartLanguage(const LanguageDetection& window, const LanguageDetection& within, const QString& windowLanguage,
                        bool encodingBlendsParts) {
  if (encodingBlendsParts && probabilityOf(window, windowLanguage) < kCertainWindow) return true;
  if (within.logProbabilities.isEmpty()) return true;
  const double windows = probabilityOf(within, windowLanguage);
  const bool anotherLikelier = std::any_of(within.logProbabilities.begin(), within.logProbabilities.end(), [&](const auto& entry) {
    return entry.first != windowLanguage && std::exp(double(entry.second)) > windows;
  });
  return anotherLikelier || windows < kSureWithin;
}

bool someoneSpeaks(const QString& language, const QString& windowLanguage, const QStringList& heard,
                   const LanguageDetection& within, const LanguageDetection& part) {
  return language == windowLanguage || heard.contains(language) || probabilityOf(within, language) >= kTraceWithin ||
         probabilityOf(part, language) >= kUnmistakable;
}

}  // namespace brevio
