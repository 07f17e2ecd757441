#include "FasterWhisperPeer.h"

#include "PeerProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace brevio::bench {

namespace {

std::optional<PeerTranscript> transcriptOf(const QByteArray& line) {
  const QJsonDocument document = QJsonDocument::fromJson(line);
  if (!document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  PeerTranscript transcript;
  transcript.language = object.value(QStringLiteral("language")).toString();
  transcript.seconds = object.value(QStringLiteral("seconds")).toDouble();
  for (const QJsonValue& value : object.value(QStringLiteral("segments")).toArray()) {
    const QJsonObject item = value.toObject();
    RecognizedSegment segment;
    segment.start = item.value(QStringLiteral("start")).toDouble();
    segment.end = item.value(QStringLiteral("end")).toDouble();
    segment.text = item.value(QStringLiteral("text")).toString();
    transcript.segments.push_back(segment);
  }
  return transcript;
}

}  // namespace

QString PeerTranscript::text() const {
  QString joined;
  for (const RecognizedSegment& segment : segments) joined += segment.text + u' ';
  return joined;
}

PeerRun runFasterWhisper(const QVector<QVector<float>>& clips, PeerPrompt prompt, const QString& checkpoint) {
  const QString mode =
      prompt == PeerPrompt::previousText ? QStringLiteral("previous-text") : QStringLiteral("no-prompt");
  const PeerOutput run = runPeerScript(QStringLiteral("faster_whisper_peer.py"), {mode}, clips, checkpoint);
  if (!run.output) return {std::nullopt, run.failure};
  const QByteArray& output = *run.output;
  QVector<PeerTranscript> transcripts;
  for (const QByteArray& line : output.split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    const std::optional<PeerTranscript> transcript = transcriptOf(line);
    if (!transcript) return {std::nullopt, QStringLiteral("faster-whisper wrote a line that is not a transcript")};
    transcripts.push_back(*transcript);
  }
  if (transcripts.size() != clips.size())
    return {std::nullopt, QStringLiteral("faster-whisper read %1 of %2 clips").arg(transcripts.size()).arg(clips.size())};
  return {transcripts, {}};
}

}  // namespace brevio::bench
