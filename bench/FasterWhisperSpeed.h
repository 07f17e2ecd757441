#pragma once

// faster-whisper's own time for each of a few clips, at a compute type and a
// thread count, pinned to as many cores: the speed benchmark's peer, readied
// as the accuracy benchmark's is (bench/peer/faster-whisper-env) and run by
// bench/peer/faster_whisper_speed.py.
#include <QString>
#include <QVector>

#include <optional>

namespace brevio::bench {

struct PeerTiming {
  double seconds = 0;  // the transcription alone, the model already loaded
  int words = 0;       // how many it read, so that a run that read nothing shows
  QString text;        // what it read
};

struct PeerSpeedRun {
  std::optional<QVector<PeerTiming>> timings;  // one per clip, in order
  QString failure;                             // why there are none
};

// `computeType`: "float32" or "int8"; `checkpoint`: "base" or "large". One
// process reads every clip in turn.
PeerSpeedRun timeFasterWhisper(const QVector<QVector<float>>& clips, const QString& computeType, int threads,
                               const QString& checkpoint = QStringLiteral("base"));

}  // namespace brevio::bench
