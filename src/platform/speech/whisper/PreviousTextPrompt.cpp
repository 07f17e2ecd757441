#include "platform/speech/whisper/PreviousTextPrompt.h"

#include "platform/speech/NormalizedWords.h"

#include <QSet>

#include <algorithm>

namespace brevio::whisper {

namespace {

// The share of a reading's runs in its prompt from which it is a copy.
constexpr double kCopiedShare = 0.5;
// The model's toolkit's prompt reset.
constexpr float kPromptResetTemperature = 0.5f;

QString runAt(const QStringList& words, qsizetype from) { return words.mid(from, kPromptRunWords).join(u' '); }

}  // namespace

double shareOfRunsInPrompt(const QStringList& readingWords, const QStringList& promptWords) {
  const qsizetype runs = readingWords.size() - kPromptRunWords + 1;
  if (runs <= 0) return 0;
  QSet<QString> prompted;
  for (qsizetype i = 0; i + kPromptRunWords <= promptWords.size(); ++i) prompted.insert(runAt(promptWords, i));
  qsizetype shared = 0;
  for (qsizetype i = 0; i < runs; ++i) shared += prompted.contains(runAt(readingWords, i)) ? 1 : 0;
  return static_cast<double>(shared) / static_cast<double>(runs);
}

bool repeatsPrompt(const QString& reading, const QString& prompt) {
  return shareOfRunsInPrompt(normalizedWords(reading), normalizedWords(prompt)) >= kCopiedShare;
}

bool inventsFromPrompt(const QVector<ReadSentence>& sentences, const QString& prompt) {
  return std::any_of(sentences.begin(), sentences.end(), [&](const ReadSentence& sentence) {
    return !sentence.voiced && repeatsPrompt(sentence.text, prompt);
  });
}

bool readAgainWithoutPreviousText(const PromptedReading& reading) {
  return reading.temperaturesTried > 1 || reading.repeatsPrompt || reading.weakestSentence < kGuessUnderPrompt;
}

bool keepsReadingWithoutPreviousText(const PromptedReading& prompted, float noSpeechWithout) {
  return readAgainWithoutPreviousText(prompted) || noSpeechWithout < prompted.noSpeech;
}

bool carriesIntoNextPrompt(const PromptedWindow& window, bool guarded) {
  if (window.hottestTemperature > kPromptResetTemperature) return false;
  return !guarded || (window.temperaturesTried == 1 && !window.readWithoutPreviousText);
}

}  // namespace brevio::whisper
