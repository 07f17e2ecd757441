#include "FasterWhisperPeer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace brevio::bench {

namespace {

const QString kPeerFolder = QStringLiteral(BREVIO_PEER_FOLDER);

// The last line the process wrote on its standard error, for the reason.
QString lastLine(const QByteArray& output) {
  const QStringList lines = QString::fromUtf8(output).trimmed().split(u'\n');
  return lines.isEmpty() ? QString() : lines.last().trimmed();
}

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

PeerRun runFasterWhisper(const QVector<QVector<float>>& clips) {
  QProcess readying;
  readying.start(QDir(kPeerFolder).filePath(QStringLiteral("faster-whisper-env")), {});
  readying.waitForFinished(-1);
  const QStringList ready = QString::fromUtf8(readying.readAllStandardOutput()).trimmed().split(u'\n');
  if (readying.exitStatus() != QProcess::NormalExit || readying.exitCode() != 0 || ready.size() != 2) {
    const QString why = lastLine(readying.readAllStandardError());
    return {std::nullopt, why.isEmpty() ? QStringLiteral("faster-whisper could not be readied") : why};
  }

  QTemporaryDir folder(QStringLiteral("/tmp/brevio-peer-XXXXXX"));
  QStringList arguments{QDir(kPeerFolder).filePath(QStringLiteral("faster_whisper_peer.py")), ready[1]};
  for (qsizetype i = 0; i < clips.size(); ++i) {
    QFile file(folder.filePath(QStringLiteral("clip-%1.f32").arg(i)));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(clips[i].constData()), clips[i].size() * qsizetype(sizeof(float))) !=
            clips[i].size() * qsizetype(sizeof(float)))
      return {std::nullopt, QStringLiteral("the clips could not be written for the peer in %1").arg(folder.path())};
    arguments << file.fileName();
  }
  QProcess peer;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HF_HUB_OFFLINE"), QStringLiteral("1"));  // the model is on disk
  peer.setProcessEnvironment(environment);
  peer.start(ready[0], arguments);
  peer.waitForFinished(-1);
  const QByteArray output = peer.readAllStandardOutput();
  if (peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0)
    return {std::nullopt, QStringLiteral("faster-whisper failed: %1").arg(lastLine(peer.readAllStandardError()))};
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
