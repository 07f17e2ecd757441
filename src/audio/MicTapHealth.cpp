#include "audio/MicTapHealth.h"

namespace brevio {

void MicTapHealth::recordCallback(std::uint64_t frames, std::uint64_t nowNanos) {
  const std::uint64_t at = nowNanos == 0 ? 1 : nowNanos;
  std::uint64_t expected = 0;
  if (m_firstCallbackAt.compare_exchange_strong(expected, at)) m_firstCallbackFrames.store(frames);
  m_lastCallbackAt.store(at);
  m_framesCaptured.fetch_add(frames);
  m_callbacks.fetch_add(1);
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
  // The first delivery opens the span its frames were captured before.
  const std::uint64_t last = m_lastCallbackAt.load();
  const double delivering = first != 0 && last > first ? double(last - first) / 1e9 : 0;
  const std::uint64_t callbacks = m_callbacks.load();
  const std::uint64_t frames = m_framesCaptured.load();
  const std::uint64_t firstFrames = m_firstCallbackFrames.load();
  s.callbacksPerSecond = delivering > 0 && callbacks > 1 ? double(callbacks - 1) / delivering : 0;
  s.framesPerSecond = delivering > 0 && frames > firstFrames ? double(frames - firstFrames) / delivering : 0;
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
