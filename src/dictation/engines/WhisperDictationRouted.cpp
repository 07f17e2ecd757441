// Whole takes the router hands to Whisper: cut into windows of at most
// 30 s, each read for its language, decoded, and decoded again when it held
// speech but gave too little text; and the abandonment of a decode that
// outlived its deadline.
#include "dictation/DictationLog.h"
#include "dictation/engines/DictationLanguageSettings.h"
#include "dictation/engines/DictationTakeChecks.h"
#include "dictation/engines/TakeChunks.h"
#include "dictation/engines/WhisperDictationEngine.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"

#include <QStringList>

namespace brevio {

namespace {

constexpr qsizetype kChunkPadding = 16'000;
constexpr double kSpeakingSeconds = 2.0;
constexpr double kSpeakingShare = 0.1;
constexpr double kCharactersPerVoicedSecond = 3.0;

WhisperTake skippedRoutedTake() {
  qCCritical(lcDictation).noquote()
      << "dictation: a routed whisper take was queued behind an abandoned decode — not decoded, recording kept";
  return {};
}

}  // namespace

const WhisperDictationEngine::Decoded& WhisperDictationEngine::longerPass(const Decoded& first, const Decoded& second) {
  return second.text.trimmed().size() > first.text.trimmed().size() ? second : first;
}

QCoro::Task<WhisperTake> WhisperDictationEngine::transcribeRoutedTake(QVector<float> samples, bool bypassAllowlist,
                                                                      qint64 generation) {
  if (generation != m_takeGeneration) co_return skippedRoutedTake();
  if (m_takeDecode) {
    const auto decode = m_takeDecode;
    QCoro::Task<WhisperTake> decoding = decode(std::move(samples));
    co_return co_await std::move(decoding);
  }
  QPointer<WhisperDictationEngine> self(this);
  PipelineHandle pipe;
  try {
    QCoro::Task<PipelineHandle> loading = loadModel();
    pipe = co_await std::move(loading);
  } catch (...) {
    co_return WhisperTake{};
  }
  if (!self) co_return WhisperTake{};
  if (generation != m_takeGeneration) co_return skippedRoutedTake();

  WhisperTake take;
  if (m_pipeCompute) take.profile = DictationTakeProfile{m_warmPipe != pipe.get(), rawValue(*m_pipeCompute)};
  const Milliseconds started = Clock::shared().monotonic();

  QVector<std::pair<qsizetype, QVector<float>>> windows;
  if (samples.size() > kWindowSamples) windows = chunkTakeByVoice(samples, kWindowSamples, kChunkPadding);
  if (windows.isEmpty()) windows.push_back({0, samples});

  QVector<DecodedPiece> pieces;
  QStringList windowLanguages;
  for (const auto& [offset, window] : windows) {
    const std::optional<QString> language = co_await readWindowLanguage(pipe, window, bypassAllowlist, &take.detected);
    if (!self) co_return WhisperTake{};
    windowLanguages << language.value_or(QStringLiteral("auto"));
    if (language && !take.language) take.language = language;
    const Decoded decoded = co_await decodeRoutedWindow(pipe, window, language);
    if (!self) co_return WhisperTake{};
    for (DecodedPiece piece : decoded.pieces) {
      piece.start += double(offset) / kSampleRate;
      piece.end += double(offset) / kSampleRate;
      pieces << piece;
    }
  }
  if (samples.size() > kWindowSamples && !pieces.isEmpty()) {
    const LanguageArgument detect = std::optional<QString>();
    auto redecoded = co_await redecodeEmptyWindows(pipe, samples, pieces, detect);
    if (!self) co_return WhisperTake{};
    pieces = std::move(redecoded.first);
  }
  take.text = joinDecodedPieces(pieces);
  qCInfo(lcDictation).noquote()
      << QStringLiteral("dictation: whisper routed take %1s for %2s of audio, %3 window(s), languages %4 (allowlist %5)")
             .arg(QString::asprintf("%.2f", double((Clock::shared().monotonic() - started).count()) / 1000.0),
                  QString::asprintf("%.1f", double(samples.size()) / kSampleRate))
             .arg(windows.size())
             .arg(windowLanguages.join(u','), bypassAllowlist ? QStringLiteral("bypassed") : QStringLiteral("applied"));
  co_return take;
}

QCoro::Task<WhisperDictationEngine::Decoded> WhisperDictationEngine::decodeRoutedWindow(PipelineHandle pipe,
                                                                                      QVector<float> window,
                                                                                      std::optional<QString> language) {
  QPointer<WhisperDictationEngine> self(this);
  const LanguageArgument argument = language;
  Decoded first = co_await finalDecode(pipe, window, false, false, argument);
  if (!self) co_return first;
  const TakeAudioMeasure audio = measureTake(window);
  const bool speaking = audio.seconds > 0 && audio.voicedSeconds >= kSpeakingSeconds &&
                        audio.voicedSeconds / audio.seconds >= kSpeakingShare;
  const QString trimmed = first.text.trimmed();
  if (!speaking || (!trimmed.isEmpty() && trimmed.size() >= kCharactersPerVoicedSecond * audio.voicedSeconds))
    co_return first;
  const Decoded second = co_await finalDecode(pipe, window, false, true, argument);
  if (!self) co_return first;
  dictationLog(DictationDiagnostic::SecondPass{long(second.text.size())});
  co_return longerPass(first, second);
}

QCoro::Task<std::optional<QString>> WhisperDictationEngine::readWindowLanguage(PipelineHandle pipe,
                                                                                QVector<float> samples,
                                                                                bool bypassAllowlist,
                                                                                QVector<DetectedLanguage>* detected) {
  if (!bypassAllowlist) {
    if (const auto language = explicitDictationLanguage()) co_return language->code;
  }
  QPointer<WhisperDictationEngine> self(this);
  if (samples.size() > kWindowSamples) samples = samples.last(kWindowSamples);
  std::optional<LanguageDetection> detection;
  try {
    detection = co_await pipe->detectLanguage(std::move(samples));
  } catch (...) {
  }
  if (!detection) {
    if (bypassAllowlist) co_return std::nullopt;
    if (const auto fallback = fallbackDictationLanguage()) co_return fallback->code;
    if (const auto preferred = preferredDictationLanguage()) co_return preferred->code;
    co_return std::nullopt;
  }
  if (self && m_pipe == pipe) m_warmPipe = pipe.get();
  const QStringList allowed = bypassAllowlist ? QStringList() : dictationLanguageCandidates();
  const LanguagePin::Reading reading = LanguagePin::reading(detection->logProbabilities, allowed);
  if (reading.globalTop && detected) detected->push_back({reading.globalTop->lang, reading.globalTop->p});
  if (!reading.read) co_return std::nullopt;
  co_return reading.read->lang;
}

void WhisperDictationEngine::abandonRoutedDecode(qint64 generation) {
  if (generation != m_takeGeneration) return;
  m_takeGeneration += 1;
  m_takeGate = std::make_shared<DecodeGate>();
  m_pipe = nullptr;
  m_pipeCompute.reset();
  m_warmPipe = nullptr;
  m_loadTask = {};
  m_primed = false;
  qCCritical(lcDictation).noquote()
      << "dictation: a routed whisper decode was abandoned past its deadline — the next take loads a fresh pipe";
}

}  // namespace brevio
