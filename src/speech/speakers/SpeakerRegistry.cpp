#include "speech/speakers/SpeakerRegistry.h"

#include "platform/speech/VoiceEmbedding.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brevio {

namespace {

constexpr float kFarAway = std::numeric_limits<float>::max();

bool disjoint(const QList<SpeakerSpan>& a, const QList<SpeakerSpan>& b) {
  for (const SpeakerSpan& s : a)
    for (const SpeakerSpan& t : b)
      if (!(t.start > s.end || s.start > t.end)) return false;
  return true;
}

}  // namespace

std::vector<float> l2Normalized(const std::vector<float>& values) { return unitLength(values); }

float unitDistance(const std::vector<float>& a, const std::vector<float>& b) {
  double dot = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) dot += double(a[i]) * double(b[i]);
  return static_cast<float>(1.0 - std::clamp(dot, -1.0, 1.0));
}

SpeakerRegistry::SpeakerRegistry(float joinThreshold, float newThreshold, qint64 confirmAfter, float alpha,
                                 double provisionalTTL)
    : m_joinThreshold(joinThreshold),
      m_newThreshold(newThreshold),
      m_confirmAfter(confirmAfter),
      m_alpha(alpha),
      m_provisionalTTL(provisionalTTL) {}

SpeakerAdmission SpeakerRegistry::admit(const std::vector<float>& embedding, SpeakerSpan span) {
  const std::vector<float> e = l2Normalized(embedding);
  if (e.empty()) return {SpeakerVerdict::uncertain(), std::nullopt};
  expireProvisional(span.end);
  std::optional<QUuid> candidate;
  float nearest = kFarAway;
  for (auto it = m_clusters.cbegin(); it != m_clusters.cend(); ++it) {
    const float distance = it->centroid.size() == e.size() ? unitDistance(e, it->centroid) : kFarAway;
    if (!candidate || distance < nearest) {
      candidate = it.key();
      nearest = distance;
    }
  }
  const std::optional<float> reported = candidate ? std::optional<float>(nearest) : std::nullopt;
  if (candidate && nearest <= m_joinThreshold) {
    join(e, *candidate, span);
    return {SpeakerVerdict::assigned(*candidate, m_clusters.value(*candidate).number), reported};
  }
  if (candidate && nearest < m_newThreshold) return {SpeakerVerdict::uncertain(), reported};
  SpeakerCluster cluster;
  cluster.id = QUuid::createUuid();
  cluster.centroid = e;
  cluster.lastSeen = span.end;
  cluster.spans = {span};
  m_clusters.insert(cluster.id, cluster);
  m_parent.insert(cluster.id, cluster.id);
  return {SpeakerVerdict::assigned(cluster.id, std::nullopt), reported};
}

void SpeakerRegistry::join(const std::vector<float>& normalized, const QUuid& id, SpeakerSpan span) {
  const auto found = m_clusters.find(id);
  if (found == m_clusters.end()) return;
  SpeakerCluster cluster = *found;
  std::vector<float> blended(cluster.centroid.size());
  for (std::size_t i = 0; i < blended.size(); ++i)
    blended[i] = m_alpha * (i < normalized.size() ? normalized[i] : 0.0f) + (1 - m_alpha) * cluster.centroid[i];
  cluster.centroid = l2Normalized(blended);
  ++cluster.hits;
  cluster.lastSeen = span.end;
  if (cluster.spans.size() >= kSpanLimit) cluster.spans.removeFirst();
  cluster.spans.append(span);
  if (!cluster.number && cluster.hits >= m_confirmAfter) cluster.number = m_nextNumber++;
  *found = cluster;
}

void SpeakerRegistry::expireProvisional(double now) {
  for (auto it = m_clusters.begin(); it != m_clusters.end();) {
    if (!it->number && now - it->lastSeen > m_provisionalTTL) {
      m_parent.remove(it.key());
      it = m_clusters.erase(it);
    } else {
      ++it;
    }
  }
}

void SpeakerRegistry::merge(const QUuid& absorbed, const QUuid& survivor) {
  if (!m_clusters.contains(absorbed) || !m_clusters.contains(survivor)) return;
  const SpeakerCluster a = m_clusters.value(absorbed);
  SpeakerCluster s = m_clusters.value(survivor);
  const float w = float(a.hits) / float(a.hits + s.hits);
  std::vector<float> mean(s.centroid.size());
  for (std::size_t i = 0; i < mean.size(); ++i)
    mean[i] = w * (i < a.centroid.size() ? a.centroid[i] : 0.0f) + (1 - w) * s.centroid[i];
  s.centroid = l2Normalized(mean);
  s.hits += a.hits;
  s.lastSeen = std::max(s.lastSeen, a.lastSeen);
  QList<SpeakerSpan> spans = s.spans + a.spans;
  std::stable_sort(spans.begin(), spans.end(), [](const SpeakerSpan& x, const SpeakerSpan& y) { return x.start < y.start; });
  if (spans.size() > kSpanLimit) spans = spans.mid(spans.size() - kSpanLimit);
  s.spans = spans;
  m_clusters.insert(survivor, s);
  m_clusters.remove(absorbed);
  m_parent.insert(absorbed, survivor);
}

QList<std::pair<QUuid, QUuid>> SpeakerRegistry::mergePass() {
  QList<std::pair<QUuid, QUuid>> merged;
  for (;;) {
    QList<SpeakerCluster> confirmed;
    for (const SpeakerCluster& c : m_clusters)
      if (c.number) confirmed.append(c);
    std::sort(confirmed.begin(), confirmed.end(),
              [](const SpeakerCluster& x, const SpeakerCluster& y) { return *x.number < *y.number; });
    std::optional<std::pair<QUuid, QUuid>> found;
    for (qsizetype i = 0; i < confirmed.size() && !found; ++i) {
      for (qsizetype j = i + 1; j < confirmed.size(); ++j) {
        const SpeakerCluster& a = confirmed[i];
        const SpeakerCluster& b = confirmed[j];
        if (a.centroid.empty() || a.centroid.size() != b.centroid.size()) continue;
        if (unitDistance(a.centroid, b.centroid) > kMergeDistance || !disjoint(a.spans, b.spans)) continue;
        found = std::make_pair(b.id, a.id);
        break;
      }
    }
    if (!found) return merged;
    merge(found->first, found->second);
    merged.append(*found);
  }
}

}  // namespace brevio
