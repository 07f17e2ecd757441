// The live preview of a take: while the key is held, the latest 30 s are
// decoded quietly every 0.9 s (or handed to the recognizer, or read from the
// pipeline's held decode) and sent to the controller as the take's volatile
// text.
#include "dictation/engines/DictationRecognizer.h"
#include "dictation/engines/DictationTakeChecks.h"
#include "dictation/engines/WhisperDictationEngine.h"

namespace brevio {

namespace {

// Only the last 30 s of a longer take were decoded.
const QString kLongTakeMark = QStringLiteral("\u2026 ");

}  // namespace

QCoro::Task<Unit> WhisperDictationEngine::previewLoop(QPointer<WhisperDictationEngine> engine, qint64 generation,
                                                      CancellationToken token) {
  // A key-up cancels the loop, and with it a preview decode in flight.
  if (engine) engine->m_previewCancel = token;
  while (!token.isCancelled() && engine) {
    // A pause in the voice ends the sleep early.
    CancellationSource wake;
    engine->m_previewWake = wake;
    const quint64 onKeyUp = token.onCancel([wake]() mutable { wake.cancel(); });
    if (!engine->m_pauseDue) {
      QCoro::Task<bool> sleeping = Clock::shared().sleep(kPreviewInterval, wake.token());
      co_await std::move(sleeping);
    }
    token.removeCallback(onKeyUp);
    if (token.isCancelled() || !engine) break;
    co_await engine->previewTick(generation);
  }
  co_return Unit{};
}

QVector<float> WhisperDictationEngine::previewWindow() const {
  return m_samples.size() <= kWindowSamples ? m_samples : m_samples.last(kWindowSamples);
}

void WhisperDictationEngine::showPreview(QString text) {
  m_volatileText = std::move(text);
  sendUpdate(m_level, {}, std::nullopt, false);
}

QCoro::Task<void> WhisperDictationEngine::previewTick(qint64 generation) {
  if (m_recognizer) {
    co_await recognizerPreviewTick(m_recognizer, generation);
    co_return;
  }
  const PipelineHandle pipe = m_pipe;
  if (!m_running || generation != m_sessionGeneration || !pipe) co_return;
  if (m_samples.size() < kSampleRate / 2) co_return;
  QPointer<WhisperDictationEngine> self(this);
  const QVector<float> window = previewWindow();
  const TakeAudioMeasure audio = measureTake(window);
  const auto stillCurrent = [&] { return self && m_running && generation == m_sessionGeneration; };
  if (!holdsSpeech(audio)) {
    if (m_samples.size() <= kWindowSamples && !m_volatileText.isEmpty()) showPreview(QString());
    co_return;
  }
  // Nothing voiced since the last preview decode began: its text stands,
  // and the take's language has nothing new to tell.
  if (!m_heldDecode && m_voiceWatch.voiceEnd() <= m_previewedUpTo) co_return;
  co_await detectLanguageIfDue(pipe, window, generation);
  if (!stillCurrent()) co_return;
  // A pipeline decoding the take as it is held already has its text: the
  // preview reads it instead of decoding again (and a key-up never waits
  // for a preview decode to end).
  if (const std::shared_ptr<HeldTranscription> held = m_heldDecode) {
    QString text = held->textSoFar();
    if (isNearFloor(audio) && isKnownSilencePhrase(text)) text.clear();
    showPreview(std::move(text));
    co_return;
  }
  const qsizetype previewedBefore = std::exchange(m_previewedUpTo, m_samples.size());
  // Stopped by the key-up, or by a pause whose first pass stands in for it.
  CancellationSource tickStop;
  m_tickStop = tickStop;
  const CancellationToken keyUp = m_previewCancel;
  const quint64 onKeyUp = keyUp.onCancel([tickStop]() mutable { tickStop.cancel(); });
  QCoro::Task<Decoded> decoding = finalDecode(pipe, window, true, false, std::nullopt, nullptr, {}, tickStop.token());
  const Decoded decoded = co_await std::move(decoding);
  keyUp.removeCallback(onKeyUp);
  if (!self) co_return;
  if (tickStop.isCancelled()) {
    m_previewedUpTo = previewedBefore;
    co_return;
  }
  if (!stillCurrent()) co_return;
  QString text = decoded.text;
  if (isNearFloor(audio) && isKnownSilencePhrase(text)) text.clear();
  if (m_samples.size() > kWindowSamples && !text.isEmpty()) text.prepend(kLongTakeMark);
  showPreview(std::move(text));
}

QCoro::Task<void> WhisperDictationEngine::recognizerPreviewTick(std::shared_ptr<DictationRecognizer> recognizer,
                                                                qint64 generation) {
  const bool paused = std::exchange(m_pauseDue, false);
  if (!m_running || generation != m_sessionGeneration) co_return;
  if (m_samples.size() < kSampleRate / 2) co_return;
  QPointer<WhisperDictationEngine> self(this);
  const QVector<float> window = previewWindow();
  if (!holdsSpeech(measureTake(window))) {
    if (m_samples.size() <= kWindowSamples && !m_volatileText.isEmpty()) showPreview(QString());
    co_return;
  }
  // Nothing voiced since the last preview decode began: its text stands,
  // and a key held in silence costs nothing more. At a pause the take is
  // decoded again all the same, as the text the key-up may keep.
  if (!paused && m_voiceWatch.voiceEnd() <= m_previewedUpTo) co_return;
  const qsizetype previewedBefore = std::exchange(m_previewedUpTo, m_samples.size());
  // At a pause the whole take is decoded, however long, as the key-up would
  // decode it (the recognizer keeps what it settled earlier in the take).
  const QVector<float> decoded = paused ? m_samples : window;
  const bool lastWindowOnly = decoded.size() < m_samples.size();
  co_await recognizer->noteHold(m_samples);
  if (!self) co_return;
  // Stopped by the key-up, or by a pause that calls for a newer decode.
  CancellationSource tickStop;
  m_tickStop = tickStop;
  const CancellationToken keyUp = m_previewCancel;
  const quint64 onKeyUp = keyUp.onCancel([tickStop]() mutable { tickStop.cancel(); });
  QString text;
  bool failed = false;
  try {
    if (paused) {
      QCoro::Task<QString> decoding = recognizer->transcribeAtPause(decoded, tickStop.token());
      text = co_await std::move(decoding);
    } else {
      QCoro::Task<QString> decoding = recognizer->transcribePreview(window, tickStop.token());
      text = co_await std::move(decoding);
    }
  } catch (...) {
    failed = true;
  }
  keyUp.removeCallback(onKeyUp);
  if (!self) co_return;
  if (failed) {
    m_previewedUpTo = previewedBefore;
    co_return;
  }
  if (!m_running || generation != m_sessionGeneration) co_return;
  if (lastWindowOnly && !text.isEmpty()) text.prepend(kLongTakeMark);
  showPreview(std::move(text));
}

}  // namespace brevio
