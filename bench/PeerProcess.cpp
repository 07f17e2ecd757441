#include "PeerProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <map>

namespace brevio::bench {

namespace {

const QString kPeerFolder = QStringLiteral(BREVIO_PEER_FOLDER);

// The last line the process wrote on its standard error, for the reason.
QString lastLine(const QByteArray& output) {
  const QStringList lines = QString::fromUtf8(output).trimmed().split(u'\n');
  return lines.isEmpty() ? QString() : lines.last().trimmed();
}

// The environment's python and the checkpoint's model folder, readied once
// per checkpoint and process.
std::optional<QStringList> readiedPeer(const QString& checkpoint, QString& failure) {
  struct Readied {
    std::optional<QStringList> paths;
    QString why;
  };
  static std::map<QString, Readied> readied;
  if (!readied.count(checkpoint)) {
    Readied& ready = readied[checkpoint];
    QProcess readying;
    readying.start(QDir(kPeerFolder).filePath(QStringLiteral("faster-whisper-env")), {checkpoint});
    readying.waitForFinished(-1);
    const QStringList lines = QString::fromUtf8(readying.readAllStandardOutput()).trimmed().split(u'\n');
    if (readying.exitStatus() == QProcess::NormalExit && readying.exitCode() == 0 && lines.size() == 2) {
      ready.paths = lines;
    } else {
      ready.why = lastLine(readying.readAllStandardError());
      if (ready.why.isEmpty()) ready.why = QStringLiteral("faster-whisper could not be readied");
    }
  }
  failure = readied[checkpoint].why;
  return readied[checkpoint].paths;
}

}  // namespace

PeerOutput runPeerScript(const QString& script, const QStringList& arguments, const QVector<QVector<float>>& clips,
                         const QString& checkpoint) {
  QString failure;
  const std::optional<QStringList> ready = readiedPeer(checkpoint, failure);
  if (!ready) return {std::nullopt, failure};
  QTemporaryDir folder(QStringLiteral("/tmp/brevio-peer-XXXXXX"));
  QStringList command{QDir(kPeerFolder).filePath(script), (*ready)[1]};
  command << arguments;
  for (qsizetype i = 0; i < clips.size(); ++i) {
    QFile file(folder.filePath(QStringLiteral("clip-%1.f32").arg(i)));
    const qint64 bytes = clips[i].size() * qint64(sizeof(float));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(clips[i].constData()), bytes) != bytes)
      return {std::nullopt, QStringLiteral("the clips could not be written for the peer in %1").arg(folder.path())};
    command << file.fileName();
  }
  QProcess peer;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HF_HUB_OFFLINE"), QStringLiteral("1"));  // the model is on disk
  peer.setProcessEnvironment(environment);
  peer.start((*ready)[0], command);
  // BREVIO_BENCH_PEER_LIMIT: seconds after which a reading that loops is
  // given up rather than waited for.
  const int limit = qEnvironmentVariableIntValue("BREVIO_BENCH_PEER_LIMIT");
  if (!peer.waitForFinished(limit > 0 ? limit * 1000 : -1)) {
    peer.kill();
    peer.waitForFinished(-1);
    return {std::nullopt, QStringLiteral("faster-whisper ran past %1 s and was stopped").arg(limit)};
  }
  if (peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0)
    return {std::nullopt, QStringLiteral("faster-whisper failed: %1").arg(lastLine(peer.readAllStandardError()))};
  return {peer.readAllStandardOutput(), {}};
}

}  // namespace brevio::bench
