#include "FasterWhisperBatched.h"

#include "PeerProcess.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace brevio::bench {

PeerReading readByPeer(const std::vector<float>& samples, const char* modelVariable, const QString& computeType,
                       int threads, int batch) {
  const QString other = modelVariable ? qEnvironmentVariable(modelVariable) : QStringLiteral("-");
  if (other.isEmpty()) return {std::nullopt, {}, QStringLiteral("%1 names no CTranslate2 model").arg(modelVariable)};
  const QVector<QVector<float>> clips{QVector<float>(samples.begin(), samples.end())};
  const PeerOutput run = runPeerScript(QStringLiteral("faster_whisper_batched.py"),
                                       {other, computeType, QString::number(threads), QString::number(batch)}, clips);
  if (!run.output) return {std::nullopt, {}, run.failure};
  const QJsonObject object = QJsonDocument::fromJson(run.output->trimmed()).object();
  if (!object.contains(QStringLiteral("seconds"))) return {std::nullopt, {}, QStringLiteral("faster-whisper wrote no timing")};
  return {object.value(QStringLiteral("seconds")).toDouble(), object.value(QStringLiteral("text")).toString(), {}};
}

}  // namespace brevio::bench
