#include "platform/speech/engine/TimedThreadChoice.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace brevio::engine {

namespace {

// How much a run on the fastest count weighs against the runs before it:
// the machine's load changes within seconds. A try of another count stands
// alone, as its last try was many runs ago.
constexpr double kLatestWeight = 0.3;

std::vector<int> countsUpTo(int most) {
  std::vector<int> counts;
  for (int count = std::max(1, most); count > 1; count /= 2) counts.push_back(count);
  counts.push_back(1);
  return counts;
}

}  // namespace

int TimedThreadChoice::next(int most) {
  const std::vector<int> counts = countsUpTo(most);
  ++m_runs;
  // Every count is timed once before any is chosen, the most threads first.
  for (const int count : counts)
    if (!m_seconds.contains(count)) return count;
  const int fastest = *std::min_element(counts.begin(), counts.end(),
                                        [&](int a, int b) { return m_seconds.at(a) < m_seconds.at(b); });
  m_fastest = fastest;
  if (m_runs % kTryEvery != 0 || counts.size() < 2) return fastest;
  // The others in turn, so that a count slow a while ago is seen again.
  auto tried = std::find(counts.begin(), counts.end(), m_lastTried);
  do {
    tried = tried == counts.end() || std::next(tried) == counts.end() ? counts.begin() : std::next(tried);
  } while (*tried == fastest);
  m_lastTried = *tried;
  return m_lastTried;
}

void TimedThreadChoice::took(int threads, double secondsPerUnit) {
  const auto [kept, fresh] = m_seconds.try_emplace(threads, secondsPerUnit);
  if (fresh) return;
  const double weight = threads == m_fastest ? kLatestWeight : 1.0;
  kept->second += weight * (secondsPerUnit - kept->second);
}

}  // namespace brevio::engine
