#include "speech/whisper/LiveSpeakerLabels.h"

#include <algorithm>

namespace brevio {

void LiveSpeakerLabels::stamp(const Stamp& stamp) {
  QMutexLocker lock(&m_lock);
  m_stamps.append(stamp);
  const double oldest = stamp.end - kKeepSeconds;
  m_stamps.removeIf([oldest](const Stamp& s) { return s.end < oldest; });
}

std::optional<LiveSpeakerLabels::Attribution> LiveSpeakerLabels::attribution(double start, double end,
                                                                              double duration) const {
  QMutexLocker lock(&m_lock);
  // Candidates in order of first overlap, so equal totals go to the earlier voice.
  QList<std::pair<std::optional<QUuid>, double>> totals;
  for (const Stamp& s : m_stamps) {
    const double overlap = std::min(s.end, end) - std::max(s.start, start);
    if (overlap <= 0) continue;
    auto found = std::find_if(totals.begin(), totals.end(), [&](const auto& t) { return t.first == s.id; });
    if (found == totals.end())
      totals.append({s.id, overlap});
    else
      found->second += overlap;
  }
  if (totals.isEmpty()) return std::nullopt;
  std::stable_sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  Attribution result;
  result.id = totals[0].first;
  if (result.id && m_names.contains(*result.id)) result.name = m_names.value(*result.id);
  result.share = std::min(totals[0].second / duration, 1.0);
  result.runnerUp = totals.size() > 1 ? std::min(totals[1].second / duration, 1.0) : 0.0;
  return result;
}

std::optional<QString> LiveSpeakerLabels::name(const QUuid& id) const {
  QMutexLocker lock(&m_lock);
  const auto found = m_names.constFind(id);
  if (found == m_names.cend()) return std::nullopt;
  return *found;
}

void LiveSpeakerLabels::replaceNames(const QHash<QUuid, QString>& names) {
  QMutexLocker lock(&m_lock);
  m_names = names;
}

QList<LiveSpeakerLabels::Stamp> LiveSpeakerLabels::stamps() const {
  QMutexLocker lock(&m_lock);
  return m_stamps;
}

}  // namespace brevio
