#include "dictation/engines/TakeChunks.h"

#include <limits>

namespace brevio {

namespace {

constexpr qsizetype kFrame = 1600;  // 100 ms at 16 kHz

double frameEnergy(const QVector<float>& samples, qsizetype from) {
  double sum = 0;
  const qsizetype end = std::min(from + kFrame, samples.size());
  for (qsizetype i = from; i < end; ++i) sum += double(samples[i]) * samples[i];
  return sum;
}

// Where the piece starting at `start` ends: the middle of its quietest frame
// between half the limit and the limit less the padding.
qsizetype quietestCut(const QVector<float>& samples, qsizetype start, qsizetype maxSamples, qsizetype padding) {
  const qsizetype from = start + maxSamples / 2;
  const qsizetype to = start + std::max(maxSamples / 2 + kFrame, maxSamples - padding) - kFrame;
  qsizetype best = start + maxSamples;
  double lowest = std::numeric_limits<double>::infinity();
  for (qsizetype at = from; at <= to; at += kFrame) {
    const double energy = frameEnergy(samples, at);
    if (energy < lowest) {
      lowest = energy;
      best = at + kFrame / 2;
    }
  }
  return best;
}

}  // namespace

QVector<std::pair<qsizetype, QVector<float>>> chunkTakeByVoice(const QVector<float>& samples, qsizetype maxSamples,
                                                                qsizetype padding) {
  QVector<std::pair<qsizetype, QVector<float>>> chunks;
  if (maxSamples <= 2 * kFrame) return chunks;
  qsizetype start = 0;
  while (samples.size() - start > maxSamples) {
    const qsizetype cut = quietestCut(samples, start, maxSamples, padding);
    chunks.push_back({start, samples.mid(start, cut - start)});
    start = cut;
  }
  if (start < samples.size()) chunks.push_back({start, samples.mid(start)});
  return chunks;
}

}  // namespace brevio
