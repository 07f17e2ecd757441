#include "dictation/engines/DictationTakeChecks.h"

#include <QSet>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <cmath>

namespace brevio {

namespace {

// Characters as the user sees them.
qsizetype graphemes(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

}  // namespace

TakeAudioMeasure measureTake(const QVector<float>& samples) {
  return measureTakeAudio(std::span<const float>(samples.constData(), static_cast<std::size_t>(samples.size())), 16000);
}

QString takeAudioLevels(const TakeAudioMeasure& m) {
  return QString::asprintf("rms %.4f, peak %.4f, voiced %.1fs of %.1fs", double(m.rms), double(m.peak),
                           m.voicedSeconds, m.seconds);
}

bool isNearFloor(const TakeAudioMeasure& measure) {
  return measure.voicedRMS > 0 && 20.0 * std::log10(double(measure.voicedRMS)) < -48.0;
}

bool isKnownSilencePhrase(const QString& text) {
  static const QSet<QString> phrases{
      QStringLiteral("you"),
      QStringLiteral("thanks"),
      QStringLiteral("thank you"),
      QStringLiteral("thank you very much"),
      QStringLiteral("thanks for watching"),
      QStringLiteral("thank you for watching"),
      QStringLiteral("bye"),
      QStringLiteral("amara org"),
      QStringLiteral("danke"),
      QStringLiteral("vielen dank"),
      QStringLiteral("untertitel von stephanie geiges"),
      QStringLiteral("untertitelung des zdf 2020"),
  };
  QStringList words;
  QString word;
  for (const QChar c : text.toLower()) {
    if (c.isLetterOrNumber()) {
      word += c;
    } else if (!word.isEmpty()) {
      words << word;
      word.clear();
    }
  }
  if (!word.isEmpty()) words << word;
  if (words.isEmpty() || words.size() >= 6) return false;
  return phrases.contains(words.join(QLatin1Char(' ')));
}

bool needsSecondFinalPass(const QString& text, const TakeAudioMeasure& audio, int missingWindows) {
  if (audio.seconds <= 0) return false;
  if (audio.voicedSeconds < 2.0) return false;
  if (audio.voicedSeconds / audio.seconds < 0.1) return false;
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return true;
  if (missingWindows > 0) return true;
  return 3.0 * audio.voicedSeconds > double(graphemes(trimmed));
}

}  // namespace brevio
