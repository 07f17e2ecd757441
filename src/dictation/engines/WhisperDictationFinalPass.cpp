// The final passes of a finished take: the Whisper pass reading its language
// as it decodes, re-decoded empty windows and second pass, or the recognizer's pass;
// and the gate that records a take given up as silent.
#include "dictation/KeptDictationAudio.h"
#include "dictation/engines/DecodeLeadIn.h"
#include "dictation/engines/DictationLanguageSettings.h"
#include "dictation/engines/DictationRecognizer.h"
#include "dictation/engines/DictationTakeChecks.h"
#include "dictation/engines/VoicePauses.h"
#include "dictation/engines/WhisperDictationEngine.h"
#include "platform/core/Clock.h"
#include "dictation/DictationLog.h"
#include "platform/core/Log.h"
#include "platform/core/PostedHandover.h"

#include <QThreadPool>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace brevio {

namespace {

QString seconds2(double value) { return QString::asprintf("%.2f", value); }

// Measures the take, logs its level and, when asked for, keeps its audio
// for debugging: off the main thread, never awaited.
void logTakeAudio(const QVector<float>& samples) {
  const QDateTime now = Clock::shared().now();
  QThreadPool::globalInstance()->start(handedOver([samples, now] {
    const TakeAudioMeasure audio = measureTake(samples);
    const bool mostlySilent = audio.seconds <= 0 || audio.voicedSeconds < audio.seconds * 0.1;
    if (mostlySilent) {
      dictationLog(DictationDiagnostic::MostlySilentAudio{audio});
    } else {
      dictationLog(DictationDiagnostic::FinalAudio{audio});
    }
    keepSessionAudioForDebugging(std::span<const float>(samples.constData(), static_cast<std::size_t>(samples.size())),
                                 now, WhisperDictationEngine::kSampleRate);
  }));
}

}  // namespace

bool WhisperDictationEngine::needsLanguagePass(const LanguagePin::State& pin) {
  const auto fallback = fallbackDictationLanguage();
  return !pin.forced && (!pin.settled || (fallback && (!pin.language || *pin.language != fallback->code)));
}

QCoro::Task<WhisperDictationEngine::FirstPass> WhisperDictationEngine::firstPass(
    PipelineHandle pipe, QVector<float> samples, LanguagePin::State pin, std::shared_ptr<HeldTranscription> held,
    CancellationToken stop) {
  const bool languagePass = needsLanguagePass(pin);
  // The take's language is read from the encoder output its text is decoded
  // from: one encoder pass, not one for the language and one for the text.
  // With the pin's language, the pin named as it stands now.
  const auto heard = std::make_shared<std::optional<LanguageDetection>>();
  const auto chosen = std::make_shared<std::optional<std::optional<QString>>>();
  const LanguageArgument language = languagePass ? LanguageArgument(std::optional<QString>()) : LanguageArgument(pin.language);
  LanguageChooser choose;
  if (languagePass) {
    choose = [pinned = takeLanguageChooser(heard), chosen](const LanguageDetection& detection) {
      *chosen = pinned(detection);
      return **chosen;
    };
  }
  QCoro::Task<Decoded> decoding =
      finalDecode(std::move(pipe), std::move(samples), false, false, language, std::move(held), choose, std::move(stop));
  Decoded decoded = co_await std::move(decoding);
  co_return FirstPass{std::move(decoded), *heard, languagePass ? *chosen : std::optional<std::optional<QString>>(pin.language)};
}

std::optional<std::optional<QString>> WhisperDictationEngine::languageOfFirstPass(
    const std::optional<LanguageDetection>& heard) const {
  if (!needsLanguagePass(m_pin)) return m_pin.language;
  if (!heard) return std::nullopt;
  return takeLanguageChooser(std::make_shared<std::optional<LanguageDetection>>())(*heard);
}

QCoro::Task<QString> WhisperDictationEngine::decodeTake(QVector<float> samples, std::optional<double> seconds,
                                                        std::shared_ptr<HeldTranscription> held, PassAtPause atPause) {
  if (m_recognizer) co_return co_await recognizerFinalPass(std::move(samples), seconds);
  const PipelineHandle pipe = m_pipe;
  if (!pipe) co_return QString();
  QPointer<WhisperDictationEngine> self(this);
  std::optional<DictationTakeProfile> profile;
  if (m_pipeCompute) profile = DictationTakeProfile{pipe.get() != m_warmPipe, rawValue(*m_pipeCompute)};
  logTakeAudio(samples);
  // What the pause before the key-up began holds every word when no voice
  // came after it; a pass that found no text is made again.
  const bool pauseCovers =
      atPause.pass.isValid() && !held && samples.size() <= kWindowSamples && voiceEnd(samples) <= atPause.samples;
  if (atPause.pass.isValid() && !pauseCovers) atPause.pass.cancel();
  const qsizetype takeSamples = samples.size();
  samples = withDecodeLeadIn(samples);

  const LanguagePin::State pin = m_pin;
  const bool languagePass = needsLanguagePass(pin);
  double started = uptime();
  std::optional<FirstPass> first;
  if (pauseCovers) {
    try {
      QCoro::Task<FirstPass> waiting = atPause.pass.wait();
      first = co_await std::move(waiting);
    } catch (...) {
    }
    if (!self) co_return first ? first->decoded.text : QString();
    if (first && (first->decoded.text.trimmed().isEmpty() || !first->decodedIn ||
                  languageOfFirstPass(first->heard) != first->decodedIn))
      first.reset();
    if (first) {
      qCInfo(lcDictation).noquote()
          << QStringLiteral("dictation: the take's first pass was begun at its last pause, %1s before the key came up")
                 .arg(seconds2(double(takeSamples - atPause.samples) / kSampleRate));
    }
  }
  if (!first) {
    QCoro::Task<FirstPass> passing = firstPass(pipe, samples, pin, std::move(held), {});
    first = co_await std::move(passing);
  }
  Decoded decoded = first->decoded;
  const std::optional<LanguageDetection> heard = first->heard;
  if (!self) co_return decoded.text;
  if (languagePass) {
    if (heard) {
      settleLanguage(heard, samples.size(), true);
    } else {
      // A backend that reads no language from its decode is asked apart.
      co_await detectLanguage(pipe, samples, samples.size(), true, std::nullopt, true);
      if (!self) co_return decoded.text;
    }
  }
  m_lastTakeProfile = profile;
  qCInfo(lcDictation).noquote()
      << QStringLiteral("dictation: %1 final pass %2s for %3s of audio (language %4)")
             .arg(decoderName(), seconds2(uptime() - started), QString::asprintf("%.1f", double(samples.size()) / kSampleRate),
                  m_pin.language.value_or(QStringLiteral("auto")));
  QString text = decoded.text;
  int missing = 0;
  if (samples.size() > kWindowSamples && !decoded.pieces.isEmpty()) {
    const auto [pieces, stillMissing] = co_await redecodeEmptyWindows(pipe, samples, decoded.pieces, std::nullopt);
    if (!self) co_return text;
    text = joinDecodedPieces(pieces);
    missing = stillMissing;
  }
  if (needsSecondFinalPass(text, measureTake(samples), missing)) {
    text = co_await secondFinalPass(pipe, samples, text);
    if (!self) co_return text;
  }
  if (text.trimmed().isEmpty()) keepLostAudio(samples);
  m_lastLanguage = m_pin.language;
  m_pin = LanguagePin::State{};
  m_lastDetectSamples = 0;
  co_return text;
}

QCoro::Task<QString> WhisperDictationEngine::secondFinalPass(PipelineHandle pipe, QVector<float> samples,
                                                             QString text) {
  const double started = uptime();
  QPointer<WhisperDictationEngine> self(this);
  const Decoded second = co_await finalDecode(pipe, samples, false, true, std::nullopt);
  if (!self) co_return text;
  qCInfo(lcDictation).noquote() << QStringLiteral("dictation: whisper second final pass %1s → %2 chars against %3")
                                            .arg(seconds2(uptime() - started))
                                            .arg(second.text.size())
                                            .arg(text.size());
  const QString chosen = text.trimmed().size() < second.text.trimmed().size() ? second.text : text;
  dictationLog(DictationDiagnostic::SecondPass{long(second.text.size())});
  co_return chosen;
}

QCoro::Task<QString> WhisperDictationEngine::recognizerFinalPass(QVector<float> samples, std::optional<double> seconds) {
  QPointer<WhisperDictationEngine> self(this);
  auto recognizer = m_recognizer;
  logTakeAudio(samples);
  const double started = uptime();
  QString text;
  QString failure;
  try {
    text = co_await recognizer->transcribe(samples, seconds);
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (!self) co_return text;
  if (!failure.isNull()) {
    qCCritical(lcDictation).noquote() << QStringLiteral("dictation: parakeet final pass failed: %1").arg(failure);
    text.clear();
  } else {
    m_lastTakeProfile = recognizer->lastTakeProfile().value_or(DictationTakeProfile{false, QStringLiteral("ane")});
  }
  qCInfo(lcDictation).noquote() << QStringLiteral("dictation: parakeet final pass %1s for %2s of audio")
                                            .arg(seconds2(uptime() - started),
                                                 QString::asprintf("%.1f", double(samples.size()) / kSampleRate));
  if (auto parked = recognizer->takeParked()) {
    m_parkedTake = std::move(parked);
    m_lastTakeProfile.reset();
    m_lastLanguage.reset();
    co_return QString();
  }
  m_lastLanguage = recognizer->lastLanguage();
  if (text.trimmed().isEmpty()) keepLostAudio(samples);
  co_return text;
}

QCoro::Task<std::pair<QVector<DecodedPiece>, int>> WhisperDictationEngine::redecodeEmptyWindows(
    PipelineHandle pipe, QVector<float> samples, QVector<DecodedPiece> pieces, LanguageArgument language) {
  QPointer<WhisperDictationEngine> self(this);
  int missing = 0;
  const auto windows = uncoveredWindows(pieces, double(samples.size()) / kSampleRate);
  for (const auto& [from, to] : windows) {
    const qsizetype first = std::max<qsizetype>(static_cast<qsizetype>(from * kSampleRate), 0);
    const qsizetype end = std::min<qsizetype>(static_cast<qsizetype>(to * kSampleRate), samples.size());
    if (end - first < 8000) continue;
    const QVector<float> window = samples.mid(first, end - first);
    if (!holdsSpeech(measureTake(window))) continue;
    const QString label = QString::asprintf("%.1f-%.1fs", from, to);
    qCInfo(lcDictation).noquote()
        << QStringLiteral("dictation: %1 of the take holds speech and produced no text — decoding that window on its own")
               .arg(label);
    const Decoded decoded = co_await finalDecode(pipe, window, false, true, language);
    if (!self) co_return std::make_pair(pieces, missing);
    if (!decoded.text.trimmed().isEmpty()) {
      qCInfo(lcDictation).noquote()
          << QStringLiteral("dictation: recovered %1 char(s) from %2").arg(decoded.text.size()).arg(label);
      pieces << DecodedPiece{from, to, decoded.text, false};
    } else {
      missing += 1;
      qCCritical(lcDictation).noquote()
          << QStringLiteral("dictation: %1 produced no text on the second decode either — that speech is missing from "
                            "what will be inserted")
                 .arg(label);
      dictationLog(DictationDiagnostic::SpeechWithoutText{from, to});
    }
  }
  co_return std::make_pair(pieces, missing);
}

void WhisperDictationEngine::recordSilentTake(const QVector<float>& samples, const TakeAudioMeasure& audio,
                                              const std::optional<QString>& inputName,
                                              const std::optional<QString>& inputKind, std::optional<double> held) {
  if (samples.size() >= 8000) {
    QThreadPool::globalInstance()->start(handedOver([audio] {
      dictationLog(DictationDiagnostic::MostlySilentAudio{audio});
    }));
    keepLostAudio(samples);
  }
  m_lastSilentInputName = inputName.value_or(QStringLiteral("the microphone"));
  const double audioSeconds = double(samples.size()) / kSampleRate;
  const SilentTakeReason reason = silentTakeReason(audioSeconds, held);
  qCInfo(lcDictation).noquote() << QStringLiteral("dictation: silent take is %1 (held %2 s, audio %3 s)")
                                            .arg(silentTakeReasonName(reason),
                                                 held ? seconds2(*held) : QStringLiteral("?"), seconds2(audioSeconds));
  m_lastSilentTake = SilentDictationTake{m_lastUnrecoveredAudioFile.has_value(),
                                         inputKind.value_or(QStringLiteral("unknown")), held.value_or(audioSeconds),
                                         reason, audioSeconds};
  m_pin = LanguagePin::State{};
  m_lastDetectSamples = 0;
}

void WhisperDictationEngine::keepLostAudio(const QVector<float>& samples) {
  const auto path = keepDictationAudio(std::span<const float>(samples.constData(), static_cast<std::size_t>(samples.size())),
                                       Clock::shared().now(), kSampleRate);
  if (path) m_lastUnrecoveredAudioFile = QFileInfo(*path).fileName();
}

}  // namespace brevio
