#pragma once

// faster-whisper's readers of a whole recording, for the batched-decode
// benchmarks: its sequential transcribe and its batched pipeline, run by
// bench/peer/faster_whisper_batched.py.
#include <QString>

#include <optional>
#include <vector>

namespace brevio::bench {

// faster-whisper's reading of the recording (bench/peer/faster_whisper_batched.py):
// sequential (batch 0) or by its batched pipeline, at a compute type and a
// thread count, on base's CTranslate2 model or on the one `modelVariable` names.
struct PeerReading {
  std::optional<double> seconds;
  QString text;
  QString failure;
};

PeerReading readByPeer(const std::vector<float>& samples, const char* modelVariable, const QString& computeType,
                       int threads, int batch);

// A way faster-whisper reads: its compute type, and batch 0 for its
// sequential transcribe, else its BatchedInferencePipeline at that batch.
struct PeerMode {
  const char* computeType;
  int batch;

  QString name() const {
    return batch == 0 ? QStringLiteral("faster-whisper %1, sequential").arg(QLatin1String(computeType))
                      : QStringLiteral("faster-whisper %1, batch %2").arg(QLatin1String(computeType)).arg(batch);
  }
  PeerReading readOf(const std::vector<float>& samples, const char* peerModel, int threads) const {
    return readByPeer(samples, peerModel, QString::fromLatin1(computeType), threads, batch);
  }
};

inline constexpr PeerMode kBatchedPeerModes[] = {{"float32", 8}, {"float32", 16}, {"int8", 8}, {"int8", 16}};

}  // namespace brevio::bench
