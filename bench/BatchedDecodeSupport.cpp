#include "BatchedDecodeSupport.h"

#include "platform/speech/engine/MatrixPath.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "speech/whisper/SegmentFilter.h"
#include "speech/whisper/WhisperEngine.h"

#include <QStringList>

#include <string>

namespace brevio::bench {

using namespace brevio::whisper;

DecodingOptions passOptions() {
  DecodingOptions options = defaultDecodingOptions();
  options.language.reset();
  options.detectLanguage = true;
  options.usePrefillPrompt = true;
  options.wordTimestamps = true;
  return options;
}

std::vector<float> samplesOf(const LongRecording& recording) {
  return std::vector<float>(recording.meeting.samples.begin(), recording.meeting.samples.end());
}

QString saidIn(const LongRecording& recording) {
  QStringList said;
  for (const test::MeetingUtterance& utterance : recording.meeting.utterances) said << utterance.words;
  return said.join(u' ');
}

std::shared_ptr<WhisperBundle> publishedWeights(benchmark::State& state, const char* variable) {
  const QString folder = qEnvironmentVariable(variable);
  if (folder.isEmpty()) {
    const std::string why = std::string(variable) + " is not set: run ./scripts/test once, which fetches the weights";
    state.SkipWithError(why.c_str());
    return nullptr;
  }
  const engine::MatrixPrecision precision = engine::MatrixPrecision::automatic;
  return loadCheckpoint(folder, {}, engine::matrixPathFor(precision), engine::keyValuePrecisionFor(precision));
}

std::vector<StretchCut> cutsToMeasure() {
  std::vector<StretchCut> cuts;
  for (const QString& cut : qEnvironmentVariable("BREVIO_BENCH_CUTS").split(u',', Qt::SkipEmptyParts)) {
    const QString pastNextVoice = cut.section(u'/', 4, 4);
    cuts.push_back({cut.section(u'/', 0, 0).toDouble(), cut.section(u'/', 1, 1).toDouble(),
                    cut.section(u'/', 2, 2).isEmpty() ? kPauseCut.heardSeconds : cut.section(u'/', 2, 2).toDouble(),
                    cut.section(u'/', 3, 3).toDouble(),
                    pastNextVoice == u'-'   ? std::nullopt
                    : pastNextVoice.isEmpty() ? kPauseCut.pastNextVoice
                                              : std::optional<double>(pastNextVoice.toDouble()),
                    cut.section(u'/', 5, 5).isEmpty() ? kPauseCut.mergedWithin : cut.section(u'/', 5, 5).toDouble(),
                    cut.section(u'/', 6, 6).isEmpty() ? kPauseCut.pastVoiceAfterLongQuiet
                                                      : std::optional<double>(cut.section(u'/', 6, 6).toDouble()),
                    cut.section(u'/', 7, 7).isEmpty() ? kPauseCut.squeezedQuiet : cut.section(u'/', 7, 7).toDouble()});
  }
  if (cuts.empty()) cuts = {kPauseCut};
  return cuts;
}

QString cutName(const StretchCut& cut) {
  return QStringLiteral("%1/%2/%3/%4/%5/%6/%7/%8 s")
      .arg(cut.pause)
      .arg(cut.shortest)
      .arg(cut.heardSeconds)
      .arg(cut.longest)
      .arg(cut.pastNextVoice ? QString::number(*cut.pastNextVoice) : QStringLiteral("-"))
      .arg(cut.mergedWithin)
      .arg(cut.pastVoiceAfterLongQuiet ? QString::number(*cut.pastVoiceAfterLongQuiet) : QStringLiteral("="))
      .arg(cut.squeezedQuiet);
}

TranscriptionResult keptByThePass(const TranscriptionResult& reading) {
  return dropNonSpeechSegments(QVector<TranscriptionResult>{reading}, std::nullopt).front();
}

}  // namespace brevio::bench
