#pragma once

#include "platform/speech/VoiceGaussian.h"

#include <QString>
#include <QVector>

#include <optional>
#include <span>
#include <vector>

namespace brevio {

// The on-device speaker-diarization engine: who spoke when in one track.
// Backends: our own (voice activity, log-mel voice statistics, agglomerative
// clustering) and scripted ones in tests.

struct DiarizationRequest {
  std::optional<int> speakerCount;  // absent: the engine estimates it
  float minActiveOffset = 0.5f;     // seconds of voice a speaker turn needs at least
  bool exclusiveSpeakers = true;    // one speaker at any moment
};

struct DiarizedTurn {
  int speaker = 0;  // from 0, numbered in order of first appearance
  float start = 0;  // seconds
  float end = 0;
  bool operator==(const DiarizedTurn&) const = default;
};

struct DiarizationOutcome {
  int speakerCount = 0;
  QVector<DiarizedTurn> turns;                 // ordered by start
  std::vector<std::vector<float>> centroids;   // unit length, indexed by speaker
};

class SpeakerDiarizer {
 public:
  virtual ~SpeakerDiarizer() = default;
  // Thread-safe; pure computation.
  virtual DiarizationOutcome diarize(std::span<const float> samples, const DiarizationRequest& request) const = 0;
};

// How an engine is obtained: where its files live and which set it uses.
struct SpeakerEngineConfig {
  QString downloadBase;
  QString repository;
  QString revision = QStringLiteral("main");
  int segmenterWorkers = 4;
  bool download = true;
  bool verbose = true;
};

// Groups vectors by average-linkage agglomeration: the two closest groups
// (mean cosine distance between their members) join while that distance is
// below `threshold`, or, with a group count, until that many groups remain.
// Labels are numbered in order of first member.
std::vector<int> clusterByAverageLinkage(const std::vector<std::vector<float>>& vectors, float threshold,
                                         std::optional<int> groupCount = std::nullopt);

// Our own engine. Speech windows of 3 s are clustered as Gaussian voices
// (VoiceGaussian); the join rule says when the joining stops.
class LocalSpeakerDiarizer final : public SpeakerDiarizer {
 public:
  explicit LocalSpeakerDiarizer(VoiceJoinRule rule = {}) : m_rule(rule) {}
  DiarizationOutcome diarize(std::span<const float> samples, const DiarizationRequest& request) const override;

 private:
  VoiceJoinRule m_rule;
};

}  // namespace brevio
