// The spoken language of a take: read from its latest audio while the user
// speaks and over the whole utterance at the end, restricted to the
// languages the user speaks, and settled into the engine's pin.
#include "dictation/DictationLog.h"
#include "dictation/engines/DictationLanguageSettings.h"
#include "dictation/engines/WhisperDictationEngine.h"
#include "platform/core/Log.h"

namespace brevio {

namespace {

QString probabilityLabel(std::optional<double> p) {
  return p ? QString::asprintf("%.2f", *p) : QStringLiteral("n/a");
}

}  // namespace

QCoro::Task<void> WhisperDictationEngine::detectLanguageIfDue(PipelineHandle pipe, QVector<float> window,
                                                              qint64 generation) {
  if (m_pin.settled || window.size() < 2 * kSampleRate) co_return;
  if (m_samples.size() - m_lastDetectSamples < kSampleRate) co_return;
  m_lastDetectSamples = m_samples.size();
  co_await detectLanguage(std::move(pipe), std::move(window), m_lastDetectSamples, false, generation, false);
}

QCoro::Task<void> WhisperDictationEngine::detectLanguage(PipelineHandle pipe, QVector<float> samples, qsizetype at,
                                                         bool finalUtterance, std::optional<qint64> generation,
                                                         bool force) {
  QPointer<WhisperDictationEngine> self(this);
  const qsizetype start = std::max<qsizetype>(0, samples.size() - kWindowSamples);
  std::optional<LanguageDetection> detection;
  try {
    detection = co_await pipe->detectLanguage(samples.mid(start));
  } catch (...) {
    detection.reset();
  }
  if (!self) co_return;
  if (detection) {
    m_warmPipe = pipe.get();
    m_primed = true;
  }
  if (!force && generation != m_sessionGeneration) co_return;
  settleLanguage(detection, at, finalUtterance);
}

namespace {

struct PinAfterRead {
  LanguagePin::State pin;
  QString reason;
  std::optional<LanguagePin::Reading> reading;
  bool preferredStandsIn = false;
};

// The pin after one reading (none: the recognizer could not read one), with
// the user's preferred language standing in when nothing is detected.
PinAfterRead pinAfterRead(const LanguagePin::State& old, const std::optional<LanguageDetection>& detection,
                          const QStringList& allowed, const std::optional<QString>& fallback,
                          const std::optional<QString>& preferred, bool finalUtterance) {
  std::optional<LanguagePin::Reading> reading;
  if (detection) reading = LanguagePin::reading(detection->logProbabilities, allowed);
  auto [pin, reason] = LanguagePin::advance(old, reading ? reading->read : std::nullopt, fallback, finalUtterance);
  const bool standsIn = !pin.language && !(reading && reading->read) && preferred;
  if (standsIn) {
    pin.language = preferred;
    pin.confidence.reset();
  }
  return {pin, reason, reading, standsIn};
}

std::optional<QString> codeOf(const std::optional<DictationLanguageChoice>& choice) {
  return choice ? std::optional<QString>(choice->code) : std::nullopt;
}

}  // namespace

WhisperDictationEngine::LanguageChooser WhisperDictationEngine::takeLanguageChooser(
    std::shared_ptr<std::optional<LanguageDetection>> heard) const {
  const LanguagePin::State old = m_pin;
  const QStringList allowed = dictationLanguageCandidates();
  const std::optional<QString> fallback = codeOf(fallbackDictationLanguage());
  const std::optional<QString> preferred = codeOf(preferredDictationLanguage());
  return [old, allowed, fallback, preferred, heard](const LanguageDetection& detection) {
    *heard = detection;
    return pinAfterRead(old, detection, allowed, fallback, preferred, true).pin.language;
  };
}

void WhisperDictationEngine::settleLanguage(const std::optional<LanguageDetection>& detection, qsizetype at,
                                            bool finalUtterance) {
  const QString timeLabel = QString::asprintf("%.1f", double(at) / kSampleRate);
  const QStringList allowed = dictationLanguageCandidates();
  const LanguagePin::State old = m_pin;
  const auto preferred = preferredDictationLanguage();
  const PinAfterRead after =
      pinAfterRead(old, detection, allowed, codeOf(fallbackDictationLanguage()), codeOf(preferred), finalUtterance);
  if (after.reading) {
    const LanguagePin::Reading& reading = *after.reading;
    qCInfo(lcDictation).noquote() << QStringLiteral("dictation: %1 langProbs at %2s — %3")
                                         .arg(decoderName(), timeLabel, LanguagePin::probabilitySummary(detection->logProbabilities, 5));
    if (reading.substitutedCandidate && reading.globalTop && reading.read) {
      dictationLog(DictationDiagnostic::LanguageOutsideCandidates{reading.globalTop->lang, reading.globalTop->p,
                                                                   allowed, reading.read->lang});
    } else if (reading.globalTop && reading.read && reading.globalTop->lang != reading.read->lang) {
      qCInfo(lcDictation).noquote()
          << QStringLiteral("dictation: %1's top language %2 (p=%3) is not one the user speaks — ignored")
                 .arg(decoderName(), reading.globalTop->lang, QString::asprintf("%.2f", reading.globalTop->p));
    }
  }
  m_pin = after.pin;
  if (after.preferredStandsIn) {
    qCInfo(lcDictation).noquote() << QStringLiteral("dictation: whisper could not detect a language → using %1 (%2)")
                                         .arg(preferred->code, preferred->source);
  } else if (m_pin.language) {
    const QString p = probabilityLabel(m_pin.confidence);
    if (!old.language) {
      qCInfo(lcDictation).noquote() << QStringLiteral("dictation: %1 detected %2 (p=%3 at %4s) [%5]")
                                           .arg(decoderName(), *m_pin.language, p, timeLabel, after.reason);
    } else if (*old.language != *m_pin.language) {
      qCInfo(lcDictation).noquote() << QStringLiteral("dictation: %1 re-detected %2←%3 (p=%4 at %5s) [%6]")
                                           .arg(decoderName(), *m_pin.language, *old.language, p, timeLabel, after.reason);
    }
  }
}

}  // namespace brevio
