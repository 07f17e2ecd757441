#pragma once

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

// Our own engine. Speech windows are clustered as Gaussian voices
// (VoiceGaussian); `penalty` weighs the cost of one more voice against how
// much better it describes the windows, in recordings of six minutes of
// speech or more; below two minutes 0.8 of it, and in between a share
// rising with the speech. Measured on espeak-ng voices played as a call's
// system track, in 3 s windows: every pair of the voice tables parts and
// every single voice stays whole from 2.25 to 2.75 (and at 2.0, what the
// calls under two minutes now get), and a man and a woman saying new things
// for ten minutes stay two from 2.5 (4 to 9 speakers below it); at 3.0
// the closest pair (a US man and the British man of near pitch) joins.
class LocalSpeakerDiarizer final : public SpeakerDiarizer {
 public:
  static constexpr double kDefaultPenalty = 2.5;
  explicit LocalSpeakerDiarizer(double penalty = kDefaultPenalty) : m_penalty(penalty) {}
  DiarizationOutcome diarize(std::span<const float> samples, const DiarizationRequest& request) const override;
  // The penalty a recording holding this much speech is clustered at.
  double penaltyFor(double speechSeconds) const;

 private:
  double m_penalty;
};

}  // namespace brevio
