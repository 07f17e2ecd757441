#include "dictation/DictationLog.h"

#include <cmath>

namespace brevio {

BREVIO_LOG_CATEGORY(lcDictation, "Dictation")

void dictationLog(const QString& message) { qCInfo(lcDictation).noquote() << QStringLiteral("dictation: ") + message; }

namespace {

QString levels(const TakeAudioMeasure& m) {
  return QString::asprintf("rms %.4f, peak %.4f, voiced %.1fs of %.1fs", double(m.rms), double(m.peak),
                           m.voicedSeconds, m.seconds);
}

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

long roundedMilliseconds(double seconds) { return long(std::round(seconds * 1000.0)); }

}  // namespace

QString dictationDiagnosticText(const DictationDiagnosticEvent& diagnostic) {
  using namespace DictationDiagnostic;
  const auto n = [](long value) { return QString::number(value); };
  return std::visit(
      Overloaded{
          [&](const FinalTextEmpty& d) { return QStringLiteral("final text empty (raw ") + n(d.rawCount) + QStringLiteral(" chars)"); },
          [&](const DegenerateTextDropped& d) {
            return QStringLiteral("final text dropped as degenerate: ") + d.text + QStringLiteral(", raw ") + n(d.rawCount) +
                   QStringLiteral(" chars");
          },
          [&](const NoSegments& d) {
            return QStringLiteral("final decode returned no segments (") + n(d.resultCount) + QStringLiteral(" result(s))");
          },
          [&](const EmptyAfterTokenCleaning& d) {
            return QStringLiteral("final text empty after token cleaning (raw ") + n(d.rawCount) + QStringLiteral(" chars)");
          },
          [&](const EmptyWindows& d) {
            return QStringLiteral("final decode returned ") + n(d.windowCount) +
                   QStringLiteral(" window(s) with no characters at all");
          },
          [&](const SecondPass& d) {
            return d.characterCount < 1 ? QStringLiteral("second final pass came back empty too")
                                        : QStringLiteral("second final pass recovered the utterance (") +
                                              n(d.characterCount) + QStringLiteral(" chars)");
          },
          [&](const DroppedByCleanup& d) {
            return QStringLiteral("final text dropped by the cleanup pass (raw ") + n(d.rawCount) + QStringLiteral(" chars)");
          },
          [&](const MostlySilentAudio& d) { return QStringLiteral("final audio mostly silent (") + levels(d.measure) + u')'; },
          [&](const FinalAudio& d) { return QStringLiteral("final audio ") + levels(d.measure); },
          [&](const LanguageOutsideCandidates& d) {
            return QStringLiteral("detected ") + d.detected + u' ' + QString::asprintf("%.2f", d.p) +
                   QStringLiteral(" outside candidates [") + d.candidates.join(QStringLiteral(", ")) +
                   QStringLiteral("] → ") + d.used;
          },
          [&](const KeptDebugAudio& d) { return QStringLiteral("kept the session audio for debugging (") + d.fileName + u')'; },
          [&](const KeptLostAudio& d) { return QStringLiteral("kept the audio of the lost dictation (") + d.fileName + u')'; },
          [&](const SpeechWithoutText& d) {
            return QString::asprintf("%.1f-%.1fs of the take held speech and produced no text", d.from, d.to);
          },
          [&](const DegenerateAudio& d) {
            QString text = QStringLiteral("audio behind the degenerate text: ") + levels(d.measure);
            if (d.measure.rms > 0.25f) text += QStringLiteral(" — input likely clipped");
            return text;
          },
          [&](const RetainedAudioCapReached&) { return QStringLiteral("retained-audio cap reached, finishing the session"); },
      },
      diagnostic);
}

QString takePhaseLine(const DictationTakePhases& phases, const TakeStamps& stamps) {
  const double language = phases.languagePassEnded.value_or(phases.audioReady);
  const long queue = roundedMilliseconds(stamps.finishing - stamps.ended);
  const long stop = roundedMilliseconds(phases.recordingStopped - stamps.finishing);
  const long audio = roundedMilliseconds(phases.audioReady - phases.recordingStopped);
  const long lang = roundedMilliseconds(language - phases.audioReady);
  const long decode = roundedMilliseconds(phases.recognitionEnded - language);
  const long text = roundedMilliseconds(stamps.textReady - phases.recognitionEnded);
  const long insert = roundedMilliseconds(stamps.inserted - stamps.textReady);
  const long sum = queue + stop + audio + lang + decode + text + insert;
  const long total = roundedMilliseconds(stamps.inserted - stamps.ended);
  return QStringLiteral("take phases ms queue=%1 stop=%2 audio=%3 lang=%4 decode=%5 text=%6 insert=%7 sum=%8 total=%9")
             .arg(queue).arg(stop).arg(audio).arg(lang).arg(decode).arg(text).arg(insert).arg(sum).arg(total) +
         QStringLiteral(" langpass=") + (phases.languagePassEnded ? QStringLiteral("yes") : QStringLiteral("no")) +
         QStringLiteral(" spoken=") + QString::asprintf("%.1f", stamps.spoken);
}

}  // namespace brevio
