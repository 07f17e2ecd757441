#include "FasterWhisperSpeed.h"

#include "PeerProcess.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace brevio::bench {

PeerSpeedRun timeFasterWhisper(const QVector<QVector<float>>& clips, const QString& computeType, int threads,
                               const QString& checkpoint) {
  const PeerOutput run = runPeerScript(QStringLiteral("faster_whisper_speed.py"),
                                       {computeType, QString::number(threads)}, clips, checkpoint);
  if (!run.output) return {std::nullopt, run.failure};
  const QByteArray& output = *run.output;
  QVector<PeerTiming> timings;
  for (const QByteArray& line : output.split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    if (!object.contains(QStringLiteral("seconds")))
      return {std::nullopt, QStringLiteral("faster-whisper wrote a line that is not a timing")};
    timings.push_back({object.value(QStringLiteral("seconds")).toDouble(), object.value(QStringLiteral("words")).toInt(),
                       object.value(QStringLiteral("text")).toString()});
  }
  if (timings.size() != clips.size())
    return {std::nullopt, QStringLiteral("faster-whisper timed %1 of %2 clips").arg(timings.size()).arg(clips.size())};
  return {timings, {}};
}

}  // namespace brevio::bench
