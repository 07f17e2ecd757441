#pragma once

// One run of a script of the benchmarks' peer, faster-whisper, over clips:
// the peer is readied once per process (bench/peer/faster-whisper-env), the
// clips are handed over as files of raw 16 kHz floats, and the script's
// standard output comes back whole. Needs BREVIO_PEER_FOLDER at build time.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace brevio::bench {

struct PeerOutput {
  std::optional<QByteArray> output;  // the script's standard output
  QString failure;                   // why there is none
};

// Runs `script` (a file in the peer folder) with the model's folder, then
// `arguments`, then one file a clip. `checkpoint`: "base" or "large" (Whisper
// large-v3-turbo), as scripts/real-whisper-weights names them.
PeerOutput runPeerScript(const QString& script, const QStringList& arguments, const QVector<QVector<float>>& clips,
                         const QString& checkpoint = QStringLiteral("base"));

}  // namespace brevio::bench
