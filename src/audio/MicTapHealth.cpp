#include "audio/MicTapHealth.h"

namespace brevio {

void MicTapHealth::recordCallback(std::uint64_t frames, std::uint64_t nowNanos) {
  m_callbacks.fetch_add(1);
  m_framesCaptured.fetch_add(frames);
  std::uint64_t expected = 0;
  m_firstCallbackAt.compare_exchange_strong(expected, nowNanos == 0 ? 1 : nowNanos);
}

void MicTapHealth::record(std::span<const float> samples, std::uint64_t nowNanos) {
  std::uint64_t zeros = 0;
  for (float s : samples) {
    if (s == 0.0f) {
      ++zeros;
    }
  }
  m_samplesSeen.fetch_add(samples.size());
  m_zeroSamples.fetch_add(zeros);
  if (zeros < samples.size()) {
    m_lastNonzeroAt.store(nowNanos == 0 ? 1 : nowNanos);
  }
}

MicTapHealth::Snapshot MicTapHealth::snapshot(std::uint64_t now) const {
  Snapshot s;
  const std::uint64_t first = m_firstCallbackAt.load();
  const std::uint64_t lastNonzero = m_lastNonzeroAt.load();
  const std::uint64_t seen = m_samplesSeen.load();
  s.elapsed = now > m_startedAt ? double(now - m_startedAt) / 1e9 : 0;
  s.firstCallbackDelay = first > m_startedAt ? double(first - m_startedAt) / 1e9 : 0;
  s.noFirstCallback = first == 0;
  s.callbacksPerSecond = s.elapsed > 0 ? double(m_callbacks.load()) / s.elapsed : 0;
  s.framesPerSecond = s.elapsed > 0 ? double(m_framesCaptured.load()) / s.elapsed : 0;
  s.sinceLastNonzero = (lastNonzero != 0 && lastNonzero < now) ? double(now - lastNonzero) / 1e9 : 0;
  s.neverNonzero = lastNonzero == 0;
  s.zeroRatio = seen > 0 ? double(m_zeroSamples.load()) / double(seen) : 0;
  return s;
}

QString MicTapHealth::summary(std::uint64_t now) const {
  const Snapshot s = snapshot(now);
  const QString first = s.noFirstCallback ? QString::asprintf("first-cb NONE after %.0fs", s.elapsed)
                                          : QString::asprintf("first-cb %.1fs", s.firstCallbackDelay);
  const QString last = s.neverNonzero ? QStringLiteral("last-nonzero never")
                                      : QString::asprintf("last-nonzero %.0fs ago", s.sinceLastNonzero);
  return QStringLiteral("%1, %2 cb/s, %3 fr/s, %4, zero-ratio %5")
      .arg(first)
      .arg(s.callbacksPerSecond, 0, 'f', 1)
      .arg(s.framesPerSecond, 0, 'f', 0)
      .arg(last)
      .arg(s.zeroRatio, 0, 'f', 2);
}

}  // namespace brevio
