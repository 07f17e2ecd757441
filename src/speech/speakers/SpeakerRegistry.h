#pragma once

#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace brevio {

// A closed interval of seconds on the meeting audio's timeline.
struct SpeakerSpan {
  double start = 0;
  double end = 0;
  bool operator==(const SpeakerSpan&) const = default;
};

// One voice the registry knows: provisional until it has been heard three
// times, then confirmed with a speaker number.
struct SpeakerCluster {
  QUuid id;
  std::optional<qint64> number;
  std::vector<float> centroid;  // unit length
  qint64 hits = 1;
  double lastSeen = 0;
  QList<SpeakerSpan> spans;  // at most 64, oldest first
  bool operator==(const SpeakerCluster&) const = default;
};

struct SpeakerVerdict {
  struct Assigned {
    QUuid id;
    std::optional<qint64> number;
    bool operator==(const Assigned&) const = default;
  };
  struct Uncertain {
    bool operator==(const Uncertain&) const = default;
  };
  std::variant<Assigned, Uncertain> value;

  static SpeakerVerdict assigned(QUuid id, std::optional<qint64> number) { return {Assigned{id, number}}; }
  static SpeakerVerdict uncertain() { return {Uncertain{}}; }
  const Assigned* assignment() const { return std::get_if<Assigned>(&value); }
  bool operator==(const SpeakerVerdict&) const = default;
};

struct SpeakerAdmission {
  SpeakerVerdict verdict;
  std::optional<float> nearestDistance;
  bool operator==(const SpeakerAdmission&) const = default;
};

// The values divided by their Euclidean norm (summed in doubles), or empty
// when the input is empty or its norm is 1e-9 or less.
std::vector<float> l2Normalized(const std::vector<float>& values);

// Clusters speaker embeddings online, one window at a time: an embedding joins
// the nearest voice, founds a new one or stays uncertain; voices heard three
// times get the next speaker number, provisional voices unheard for a minute
// of audio are forgotten, and confirmed voices found to be one are merged.
// Reached only from the speaker memory driver, which serialises its calls.
class SpeakerRegistry {
 public:
  SpeakerRegistry(float joinThreshold, float newThreshold, qint64 confirmAfter, float alpha, double provisionalTTL);

  static constexpr float kMergeDistance = 0.33f;
  static constexpr int kSpanLimit = 64;

  SpeakerAdmission admit(const std::vector<float>& embedding, SpeakerSpan span);
  // Pairs (absorbed, survivor) in the order they were merged.
  QList<std::pair<QUuid, QUuid>> mergePass();

  void join(const std::vector<float>& normalized, const QUuid& id, SpeakerSpan span);
  void expireProvisional(double now);
  void merge(const QUuid& absorbed, const QUuid& survivor);

  const QHash<QUuid, SpeakerCluster>& clusters() const { return m_clusters; }
  const QHash<QUuid, QUuid>& parent() const { return m_parent; }
  qint64 nextNumber() const { return m_nextNumber; }

  float joinThreshold() const { return m_joinThreshold; }
  float newThreshold() const { return m_newThreshold; }

 private:
  float m_joinThreshold;
  float m_newThreshold;
  qint64 m_confirmAfter;
  float m_alpha;
  double m_provisionalTTL;
  QHash<QUuid, SpeakerCluster> m_clusters;
  QHash<QUuid, QUuid> m_parent;
  qint64 m_nextNumber = 1;
};

// 1 − the dot product of two unit vectors (clamped to −1…1), as the registry
// measures it.
float unitDistance(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace brevio
