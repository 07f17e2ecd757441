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
  while (!token.isCancelled()) {
    co_await Clock::shared().sleep(kPreviewInterval, token);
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
  const Decoded decoded = co_await finalDecode(pipe, window, true, false, std::nullopt);
  if (!stillCurrent()) co_return;
  QString text = decoded.text;
  if (isNearFloor(audio) && isKnownSilencePhrase(text)) text.clear();
  if (m_samples.size() > kWindowSamples && !text.isEmpty()) text.prepend(kLongTakeMark);
  showPreview(std::move(text));
}

QCoro::Task<void> WhisperDictationEngine::recognizerPreviewTick(std::shared_ptr<DictationRecognizer> recognizer,
                                                                qint64 generation) {
  if (!m_running || generation != m_sessionGeneration) co_return;
  if (m_samples.size() < kSampleRate / 2) co_return;
  QPointer<WhisperDictationEngine> self(this);
  const QVector<float> window = previewWindow();
  if (!holdsSpeech(measureTake(window))) {
    if (m_samples.size() <= kWindowSamples && !m_volatileText.isEmpty()) showPreview(QString());
    co_return;
  }
  co_await recognizer->noteHold(m_samples);
  if (!self) co_return;
  QString text;
  try {
    text = co_await recognizer->transcribePreview(window, m_previewCancel);
  } catch (...) {
    co_return;
  }
  if (!self || !m_running || generation != m_sessionGeneration) co_return;
  if (m_samples.size() > kWindowSamples && !text.isEmpty()) text.prepend(kLongTakeMark);
  showPreview(std::move(text));
}

}  // namespace brevio
