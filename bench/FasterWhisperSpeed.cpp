#include "FasterWhisperSpeed.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace brevio::bench {

namespace {

const QString kPeerFolder = QStringLiteral(BREVIO_PEER_FOLDER);

QString lastLine(const QByteArray& output) {
  const QStringList lines = QString::fromUtf8(output).trimmed().split(u'\n');
  return lines.isEmpty() ? QString() : lines.last().trimmed();
}

// The environment's python and the model's folder, readied once per process.
std::optional<QStringList> readiedPeer(QString& failure) {
  static std::optional<QStringList> ready;
  static QString why;
  static bool tried = false;
  if (!tried) {
    tried = true;
    QProcess readying;
    readying.start(QDir(kPeerFolder).filePath(QStringLiteral("faster-whisper-env")), {});
    readying.waitForFinished(-1);
    const QStringList lines = QString::fromUtf8(readying.readAllStandardOutput()).trimmed().split(u'\n');
    if (readying.exitStatus() == QProcess::NormalExit && readying.exitCode() == 0 && lines.size() == 2) {
      ready = lines;
    } else {
      why = lastLine(readying.readAllStandardError());
      if (why.isEmpty()) why = QStringLiteral("faster-whisper could not be readied");
    }
  }
  failure = why;
  return ready;
}

}  // namespace

PeerSpeedRun timeFasterWhisper(const QVector<QVector<float>>& clips, const QString& computeType, int threads) {
  QString failure;
  const std::optional<QStringList> ready = readiedPeer(failure);
  if (!ready) return {std::nullopt, failure};
  QTemporaryDir folder(QStringLiteral("/tmp/brevio-peer-XXXXXX"));
  QStringList arguments{QDir(kPeerFolder).filePath(QStringLiteral("faster_whisper_speed.py")), (*ready)[1], computeType,
                        QString::number(threads)};
  for (qsizetype i = 0; i < clips.size(); ++i) {
    QFile file(folder.filePath(QStringLiteral("clip-%1.f32").arg(i)));
    const qint64 bytes = clips[i].size() * qint64(sizeof(float));
    if (!file.open(QIODevice::WriteOnly) || file.write(reinterpret_cast<const char*>(clips[i].constData()), bytes) != bytes)
      return {std::nullopt, QStringLiteral("the clips could not be written for the peer in %1").arg(folder.path())};
    arguments << file.fileName();
  }
  QProcess peer;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HF_HUB_OFFLINE"), QStringLiteral("1"));  // the model is on disk
  peer.setProcessEnvironment(environment);
  peer.start((*ready)[0], arguments);
  peer.waitForFinished(-1);
  const QByteArray output = peer.readAllStandardOutput();
  if (peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0)
    return {std::nullopt, QStringLiteral("faster-whisper failed: %1").arg(lastLine(peer.readAllStandardError()))};
  QVector<PeerTiming> timings;
  for (const QByteArray& line : output.split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    if (!object.contains(QStringLiteral("seconds")))
      return {std::nullopt, QStringLiteral("faster-whisper wrote a line that is not a timing")};
    timings.push_back({object.value(QStringLiteral("seconds")).toDouble(), object.value(QStringLiteral("words")).toInt()});
  }
  if (timings.size() != clips.size())
    return {std::nullopt, QStringLiteral("faster-whisper timed %1 of %2 clips").arg(timings.size()).arg(clips.size())};
  return {timings, {}};
}

}  // namespace brevio::bench
