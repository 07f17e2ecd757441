// A take's samples turned into text on the engine's pipeline: the one decode
// with its fixed options, input limiting and degenerate segments dropped.
#include "dictation/engines/DecodeInputLimiter.h"
#include "dictation/engines/DictationLanguageSettings.h"
#include "dictation/engines/DictationTakeChecks.h"
#include "dictation/engines/WhisperDictationEngine.h"
#include "dictation/DictationLog.h"
#include "platform/core/Log.h"
#include "speech/whisper/SegmentFilter.h"

#include <QStringList>

#include <cmath>

namespace brevio {

namespace {

QString onOff(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

QString optionsLine(const DecodingOptions& o) {
  return QStringLiteral(
             "lang=%1 detect=%2 prefill=%3 noTimestamps=%4 skipSpecial=%5 wordTimestamps=%6 temp=%7 fallbacks=%8 "
             "sampleLength=%9 topK=%10 noSpeech=%11 logProb=%12 compRatio=%13 firstToken=%14 prompt=%15 prefix=%16 "
             "clips=%17 workers=%18 chunking=%19")
      .arg(o.language.value_or(QStringLiteral("auto")), onOff(o.detectLanguage), onOff(o.usePrefillPrompt),
           onOff(o.withoutTimestamps), onOff(o.skipSpecialTokens), onOff(o.wordTimestamps),
           QString::number(double(o.temperature), 'f', 6))
      .arg(o.temperatureFallbackCount)
      .arg(o.sampleLength)
      .arg(o.topK)
      .arg(QString::number(double(o.noSpeechThreshold.value_or(-1.0f)), 'f', 6),
           QString::number(double(o.logProbThreshold.value_or(0.0f)), 'f', 6),
           QString::number(double(o.compressionRatioThreshold.value_or(0.0f)), 'f', 6),
           QString::number(double(o.firstTokenLogProbThreshold.value_or(0.0f)), 'f', 6))
      .arg(o.promptTokens.size())
      .arg(o.prefixTokens.size())
      .arg(o.clipTimestamps.size())
      .arg(o.concurrentWorkerCount.value_or(16))
      .arg(o.chunking == ChunkingStrategy::VoiceActivity ? QStringLiteral("vad") : QStringLiteral("none"));
}

}  // namespace

QCoro::Task<WhisperDictationEngine::Decoded> WhisperDictationEngine::finalDecode(PipelineHandle pipe,
                                                                                 QVector<float> samples, bool quiet,
                                                                                 bool retry, LanguageArgument language,
                                                                                 std::shared_ptr<HeldTranscription> held,
                                                                                 LanguageChooser choose,
                                                                                 CancellationToken stop) {
  QPointer<WhisperDictationEngine> self(this);
  DecodingOptions options;
  options.cancelled = std::move(stop);
  options.chunking = ChunkingStrategy::None;
  options.skipSpecialTokens = true;
  options.withoutTimestamps = true;
  const std::optional<QString> code = language ? *language : m_pin.language;
  if (code) options.language = code;
  options.detectLanguage = !code;
  if (!code) options.chooseLanguage = std::move(choose);
  if (retry) {
    options.usePrefillPrompt = false;
    options.withoutTimestamps = false;
    options.temperatureFallbackCount = 0;
    options.compressionRatioThreshold.reset();
    options.logProbThreshold.reset();
    options.firstTokenLogProbThreshold.reset();
  }
  if (!quiet) {
    if (samples.size() > kWindowSamples) options.chunking = ChunkingStrategy::VoiceActivity;
    qCInfo(lcDictation).noquote()
        << QStringLiteral("dictation: final decode start — %1 samples, %2 decode(s) already in flight, retry %3 | %4")
               .arg(samples.size())
               .arg(m_decodesInFlight)
               .arg(onOff(retry), optionsLine(options));
  }
  const LimitedDecodeInput limited = limitDecodeInput(samples);
  if (!quiet && limited.peak > 1.0f) {
    qCInfo(lcDictation).noquote()
        << QStringLiteral("dictation: limited the decode input — peak %1, %2 of %3 sample(s) outside ±1.0")
               .arg(QString::asprintf("%.4f", double(limited.peak)))
               .arg(limited.overRange)
               .arg(samples.size());
  }

  m_decodesInFlight += 1;
  QVector<TranscriptionResult> results;
  QString failure;
  try {
    QCoro::Task<QVector<TranscriptionResult>> transcribing =
        held ? held->finish(limited.samples, options) : pipe->transcribe(limited.samples, options);
    results = co_await std::move(transcribing);
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (!self) co_return Decoded{};
  if (!failure.isNull()) {
    if (!quiet) qCCritical(lcDictation).noquote() << QStringLiteral("dictation: whisper decode failed: %1").arg(failure);
    m_decodesInFlight -= 1;
    co_return Decoded{};
  }
  m_warmPipe = pipe.get();
  m_primed = true;

  QVector<RecognizedSegment> all;
  for (const TranscriptionResult& result : results) all += result.segments;
  QVector<RecognizedSegment> withText;
  for (const RecognizedSegment& segment : all) {
    if (!segment.text.trimmed().isEmpty()) withText << segment;
  }
  if (!quiet) {
    qsizetype tokens = 0;
    QStringList temperatures;
    for (const RecognizedSegment& segment : all) {
      tokens += segment.tokens.size();
      // The recognizer does not report a segment's fallback temperature; the
      // decode's starting temperature stands for it.
      temperatures << QString::asprintf("%.1f", double(options.temperature));
    }
    qCInfo(lcDictation).noquote()
        << QStringLiteral("dictation: final decode → %1 result(s), %2 window(s), %3 with text, %4 token(s), temps [%5]")
               .arg(results.size())
               .arg(all.size())
               .arg(withText.size())
               .arg(tokens)
               .arg(temperatures.join(QLatin1Char(',')));
  }
  qsizetype kept = 0;
  qsizetype rawCharacters = 0;
  std::optional<std::pair<QString, std::optional<QString>>> example;  // text and reason
  QVector<DecodedPiece> pieces;
  for (const RecognizedSegment& segment : withText) {
    const std::optional<QString> reason = degenerateTextReason(segment.text);
    if (!reason) ++kept;
    if (reason && !example) example = std::make_pair(segment.text, reason);
    if (!quiet) rawCharacters += segment.text.size();
    pieces << DecodedPiece{segment.start, segment.end, segment.text, reason.has_value()};
  }
  if (!quiet && kept < withText.size() && example) {
    qCInfo(lcDictation).noquote()
        << QStringLiteral("dictation: dropped %1 degenerate segment(s) of %2, example (%3 chars):")
               .arg(withText.size() - kept)
               .arg(withText.size())
               .arg(example->first.size())
        << Masked(example->first.left(60));
    if (kept == 0) {
      dictationLog(DictationDiagnostic::DegenerateTextDropped{example->second.value_or(QStringLiteral("unknown rule")),
                                                              long(rawCharacters)});
      dictationLog(DictationDiagnostic::DegenerateAudio{measureTake(samples)});
    }
  }
  const QString text = joinDecodedPieces(pieces);
  m_decodesInFlight -= 1;
  if (quiet) co_return Decoded{text, {}};
  if (!text.isEmpty()) co_return Decoded{text, pieces};
  if (all.isEmpty()) {
    dictationLog(DictationDiagnostic::NoSegments{long(results.size())});
  } else if (withText.isEmpty()) {
    dictationLog(DictationDiagnostic::EmptyWindows{long(all.size())});
  } else if (kept > 0) {
    dictationLog(DictationDiagnostic::EmptyAfterTokenCleaning{long(rawCharacters)});
  }
  co_return Decoded{QString(), pieces};
}

}  // namespace brevio
