#include "platform/speech/VoiceGaussian.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace brevio {

namespace {

constexpr int kD = VoiceGaussian::kDimensions;
// Keeps the covariance of a stretch with few frames invertible.
constexpr double kRidge = 1e-2;
// Parameters a second Gaussian adds: a mean and a symmetric covariance.
constexpr double kParameters = kD + kD * (kD + 1) / 2.0;
// Evidence counted for at most this many frames of the pair (half a minute
// of speech on each side, in overlapping windows). Beyond it two large
// groups of one voice still differ a little in what was said, and counting
// every frame would make that difference outweigh any penalty; capped,
// large groups part only when their voices differ as much per frame as two
// people do. What is capped is the pair's harmonic size, na·nb/(na+nb),
// which is about the smaller side's: a short stretch set against a long
// voice keeps its whole weight. A cap on the two sides' sum shrank it by the
// long side's size, and a voice talking for minutes swallowed another's
// turns (a man and a woman saying new things for five minutes came out as
// one speaker).
constexpr double kMostPairFramesWeighed = 1500;
// The penalty's count of frames stops where the evidence does.
constexpr double kMostFramesPenalised = 4 * kMostPairFramesWeighed;
// A stretch heard again word for word (a clip played twice, a line read out
// again from a recording) lies this close to its first hearing: mean cepstra
// apart by under this share of the stretch's own spread, and joining the two
// raises the log determinant by under kRepeatLogDeterminant per frame.
// Measured on espeak-ng lines replayed off the frame grid: at most 0.0005
// and 0.43 in 3 s windows (0.001 and 1.05 in 1.5 s ones), while two
// different stretches of one voice lay 0.01 and 2.8 or more apart. The same
// voice saying the same words almost as fast (130 words a minute against
// 150: 0.0034 and 0.6) counts as heard again too: it adds as little.
constexpr double kRepeatMeanDistance = 0.004;
constexpr double kRepeatLogDeterminant = 1.6;

double jointLogDeterminant(const VoiceGaussian& a, const VoiceGaussian& b) {
  VoiceGaussian joint = a;
  joint.add(b);
  return joint.logDeterminant();
}

// The likelihood gained by keeping two stretches apart, from their own log
// determinants, weighed up to the cap.
double evidenceApart(double joinedLogDet, const VoiceGaussian& a, double logDetA, const VoiceGaussian& b,
                     double logDetB) {
  const double frames = a.frames + b.frames;
  const double likelihood = 0.5 * (frames * joinedLogDet - a.frames * logDetA - b.frames * logDetB);
  const double pairFrames = a.frames * b.frames / frames;
  const double weight = pairFrames > kMostPairFramesWeighed ? kMostPairFramesWeighed / pairFrames : 1.0;
  return likelihood * weight;
}

// What the parameters of a second Gaussian cost at a penalty of 1.
double parameterCost(const VoiceGaussian& a, const VoiceGaussian& b) {
  return 0.5 * kParameters * std::log(std::max(2.0, std::min(a.frames + b.frames, kMostFramesPenalised)));
}

std::vector<double> meanOf(const VoiceGaussian& g) {
  std::vector<double> mean(g.sum.size());
  for (std::size_t i = 0; i < mean.size(); ++i) mean[i] = g.sum[i] / g.frames;
  return mean;
}

double meanSpread(const VoiceGaussian& g, const std::vector<double>& mean) {
  double spread = 0;
  for (int i = 0; i < kD; ++i) spread += g.products[std::size_t(i * kD + i)] / g.frames - mean[std::size_t(i)] * mean[std::size_t(i)];
  return std::max(spread / kD, 1e-12);
}

}  // namespace

std::vector<std::size_t> firstHearings(const std::vector<VoiceGaussian>& stretches) {
  std::vector<std::size_t> first(stretches.size());
  std::vector<std::size_t> heard;  // stretches that repeat none before them
  std::vector<std::vector<double>> means;
  std::vector<double> logDets;
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    first[i] = i;
    const VoiceGaussian& g = stretches[i];
    if (g.frames <= 0) continue;
    const std::vector<double> mean = meanOf(g);
    const double spread = meanSpread(g, mean);
    const double logDet = g.logDeterminant();
    for (std::size_t h = 0; h < heard.size() && first[i] == i; ++h) {
      double apart = 0;
      for (std::size_t d = 0; d < mean.size(); ++d) apart += (mean[d] - means[h][d]) * (mean[d] - means[h][d]);
      if (apart / (kD * spread) >= kRepeatMeanDistance) continue;
      const VoiceGaussian& original = stretches[heard[h]];
      const double joined = original.frames + g.frames;
      const double raised =
          jointLogDeterminant(original, g) - (original.frames * logDets[h] + g.frames * logDet) / joined;
      if (raised < kRepeatLogDeterminant) first[i] = heard[h];
    }
    if (first[i] != i) continue;
    heard.push_back(i);
    means.push_back(mean);
    logDets.push_back(logDet);
  }
  return first;
}

void VoiceGaussian::add(const VoiceGaussian& other) {
  frames += other.frames;
  for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += other.sum[i];
  for (std::size_t i = 0; i < products.size(); ++i) products[i] += other.products[i];
}

double VoiceGaussian::logDeterminant() const {
  if (frames <= 0) return 0;
  // Covariance, then its Cholesky factor in place: log |C| = 2 Σ log Lᵢᵢ.
  std::vector<double> c(products.size());
  for (int i = 0; i < kD; ++i) {
    const double mi = sum[std::size_t(i)] / frames;
    for (int j = 0; j <= i; ++j)
      c[std::size_t(i * kD + j)] = products[std::size_t(i * kD + j)] / frames - mi * (sum[std::size_t(j)] / frames);
    c[std::size_t(i * kD + i)] += kRidge;
  }
  double logDet = 0;
  for (int j = 0; j < kD; ++j) {
    double diagonal = c[std::size_t(j * kD + j)];
    for (int k = 0; k < j; ++k) diagonal -= c[std::size_t(j * kD + k)] * c[std::size_t(j * kD + k)];
    diagonal = std::sqrt(std::max(diagonal, kRidge));
    c[std::size_t(j * kD + j)] = diagonal;
    logDet += 2 * std::log(diagonal);
    for (int i = j + 1; i < kD; ++i) {
      double v = c[std::size_t(i * kD + j)];
      for (int k = 0; k < j; ++k) v -= c[std::size_t(i * kD + k)] * c[std::size_t(j * kD + k)];
      c[std::size_t(i * kD + j)] = v / diagonal;
    }
  }
  return logDet;
}

VoiceGaussian voiceGaussian(const SpeechFrames& frames, const std::vector<bool>& voiced, int first, int end) {
  VoiceGaussian g;
  end = std::min({end, frames.count, static_cast<int>(voiced.size())});
  std::array<double, kD> x{};
  for (int f = std::max(first, 0); f < end; ++f) {
    if (!voiced[std::size_t(f)]) continue;
    const auto bands = frames.bands(f);
    for (int k = 0; k < kD; ++k) x[std::size_t(k)] = melCepstrum(bands, k + 1);
    for (int i = 0; i < kD; ++i) {
      g.sum[std::size_t(i)] += x[std::size_t(i)];
      // The lower triangle is all the covariance needs.
      for (int j = 0; j <= i; ++j) g.products[std::size_t(i * kD + j)] += x[std::size_t(i)] * x[std::size_t(j)];
    }
    g.frames += 1;
  }
  return g;
}

double twoVoicesGain(const VoiceGaussian& a, const VoiceGaussian& b, double penalty) {
  return evidenceApart(jointLogDeterminant(a, b), a, a.logDeterminant(), b, b.logDeterminant()) -
         penalty * parameterCost(a, b);
}

double joinRatio(const VoiceGaussian& a, const VoiceGaussian& b) {
  return evidenceApart(jointLogDeterminant(a, b), a, a.logDeterminant(), b, b.logDeterminant()) / parameterCost(a, b);
}

namespace {

std::vector<int> clusterFirstHearings(const std::vector<VoiceGaussian>& stretches, const VoiceJoinRule& rule,
                                      std::optional<int> groupCount) {
  const std::size_t n = stretches.size();
  std::vector<VoiceGaussian> groups = stretches;
  std::vector<double> logDet(n);
  for (std::size_t i = 0; i < n; ++i) logDet[i] = groups[i].logDeterminant();
  std::vector<std::size_t> owner(n);
  for (std::size_t i = 0; i < n; ++i) owner[i] = i;
  std::vector<bool> alive(n, true);
  std::vector<std::vector<double>> ratio(n, std::vector<double>(n, 0));
  const auto measure = [&](std::size_t i, std::size_t j) {
    ratio[i][j] = ratio[j][i] =
        evidenceApart(jointLogDeterminant(groups[i], groups[j]), groups[i], logDet[i], groups[j], logDet[j]) /
        parameterCost(groups[i], groups[j]);
  };
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) measure(i, j);
  const std::size_t wantedGroups = groupCount ? static_cast<std::size_t>(std::max(*groupCount, 1)) : 1;
  // The largest ratio among the joins that built each group.
  std::vector<double> largestWithin(n, 0.0);
  const auto mayJoin = [&](std::size_t i, std::size_t j) {
    return groupCount || ratio[i][j] < rule.alwaysJoinBelow ||
           ratio[i][j] <= rule.mostRiseOverLargest * std::max(largestWithin[i], largestWithin[j]);
  };
  for (std::size_t live = n; live > wantedGroups; --live) {
    double best = std::numeric_limits<double>::infinity();
    std::size_t a = 0, b = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!alive[i]) continue;
      for (std::size_t j = i + 1; j < n; ++j) {
        if (alive[j] && ratio[i][j] < best && mayJoin(i, j)) {
          best = ratio[i][j];
          a = i;
          b = j;
        }
      }
    }
    if (!std::isfinite(best)) break;
    largestWithin[a] = std::max({largestWithin[a], largestWithin[b], best});
    groups[a].add(groups[b]);
    logDet[a] = groups[a].logDeterminant();
    alive[b] = false;
    for (std::size_t& o : owner)
      if (o == b) o = a;
    for (std::size_t k = 0; k < n; ++k)
      if (alive[k] && k != a) measure(a, k);
  }
  std::vector<int> labels(n, -1);
  std::vector<int> labelOfGroup(n, -1);
  int next = 0;
  for (std::size_t i = 0; i < n; ++i) {
    int& label = labelOfGroup[owner[i]];
    if (label < 0) label = next++;
    labels[i] = label;
  }
  return labels;
}

}  // namespace

std::vector<int> clusterVoices(const std::vector<VoiceGaussian>& stretches, const VoiceJoinRule& rule,
                               std::optional<int> groupCount) {
  // A repeat carries no evidence its first hearing did not: counting it
  // again would make two stretches of one voice look ever more surely two as
  // a recording repeats them. Only first hearings are clustered; each repeat
  // takes its first hearing's voice. A given number of voices stops the
  // joining by itself, and may ask for more voices than first hearings.
  if (groupCount) return clusterFirstHearings(stretches, rule, groupCount);
  const std::vector<std::size_t> first = firstHearings(stretches);
  std::vector<VoiceGaussian> heard;
  std::vector<std::size_t> heardIndex(stretches.size(), 0);
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    if (first[i] != i) continue;
    heardIndex[i] = heard.size();
    heard.push_back(stretches[i]);
  }
  const std::vector<int> heardLabels = clusterFirstHearings(heard, rule, groupCount);
  std::vector<int> labels(stretches.size(), -1);
  std::vector<int> renumbered(heard.size() + 1, -1);
  int next = 0;
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    int& label = renumbered[std::size_t(heardLabels[heardIndex[first[i]]])];
    if (label < 0) label = next++;
    labels[i] = label;
  }
  return labels;
}

}  // namespace brevio
