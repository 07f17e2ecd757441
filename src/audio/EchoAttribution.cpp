#include "audio/EchoAttribution.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brevio {

namespace {
constexpr long kFrame = 320;
constexpr int kMaxLag = 20;
constexpr long kBlock = 250;
constexpr float kMinCorrelation = 0.2f;
constexpr float kFloorLog = -11.512925f;

float logOrFloor(float v) { return v <= 0.00001f ? kFloorLog : std::log(v); }

float upperMedianTimes(std::vector<float> values, float factor) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2] * factor;
}
}  // namespace

float EchoAttribution::rms(std::span<const float> samples) {
  if (samples.empty()) {
    return 0;
  }
  double sum = 0;
  for (float s : samples) {
    sum += double(s) * double(s);
  }
  return static_cast<float>(std::sqrt(sum / double(samples.size())));
}

std::vector<float> EchoAttribution::rmsEnvelope(std::span<const float> samples) {
  const std::size_t frames = samples.size() / kFrame;
  std::vector<float> env(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    env[f] = rms(samples.subspan(f * kFrame, kFrame));
  }
  return env;
}

std::vector<float> EchoAttribution::delayedPeaks(std::span<const float> env, int lag) {
  const long n = static_cast<long>(env.size());
  std::vector<float> out(env.size(), 0.0f);
  for (long i = 0; i < n; ++i) {
    float best = 0;
    for (long d = 0; d < 4; ++d) {
      const long j = i - lag - d;
      if (j >= 0 && j < n) {
        best = std::max(best, env[static_cast<std::size_t>(j)]);
      }
    }
    out[static_cast<std::size_t>(i)] = best;
  }
  return out;
}

std::pair<int, float> EchoAttribution::bestLag(std::span<const float> mic, std::span<const float> system) {
  const std::size_t n = std::min(mic.size(), system.size());
  const auto s = system.first(n);
  int bestLagValue = 0;
  float best = -std::numeric_limits<float>::infinity();
  std::vector<float> xs, ys;
  for (int lag = -kMaxLag; lag <= kMaxLag; ++lag) {
    const auto d = delayedPeaks(s, lag);
    xs.clear();
    ys.clear();
    for (std::size_t i = 0; i < n; ++i) {
      if (std::max(mic[i], d[i]) > 0.003f) {
        xs.push_back(logOrFloor(mic[i]));
        ys.push_back(logOrFloor(d[i]));
      }
    }
    float correlation = 0;
    if (xs.size() >= 11) {
      float mx = 0, my = 0;
      for (std::size_t i = 0; i < xs.size(); ++i) {
        mx += xs[i];
        my += ys[i];
      }
      mx /= float(xs.size());
      my /= float(xs.size());
      float sxy = 0, sxx = 0, syy = 0;
      for (std::size_t i = 0; i < xs.size(); ++i) {
        const float dx = xs[i] - mx;
        const float dy = ys[i] - my;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
      }
      correlation = (sxx > 0 && syy > 0) ? sxy / std::sqrt(sxx * syy) : 0.0f;
    }
    if (correlation > best) {
      best = correlation;
      bestLagValue = lag;
    }
  }
  return {bestLagValue, best};
}

EchoModel EchoModel::fit(std::span<const float> micEnvelope, std::span<const float> systemEnvelope, int lag,
                         float correlation) {
  const std::size_t n = std::min(micEnvelope.size(), systemEnvelope.size());
  const auto d = EchoAttribution::delayedPeaks(systemEnvelope.first(n), lag);
  const std::size_t blocks = (n + kBlock - 1) / kBlock;
  std::vector<std::vector<float>> perBlock(blocks);
  std::vector<float> all;
  for (std::size_t i = 0; i < n; ++i) {
    if (d[i] > 0.01f) {
      const float ratio = micEnvelope[i] / d[i];
      all.push_back(ratio);
      perBlock[i / kBlock].push_back(ratio);
    }
  }
  if (all.size() < 100) {
    return none();
  }
  EchoModel model;
  model.gain = upperMedianTimes(all, 1.3f);
  model.lag = lag;
  model.correlation = correlation;
  for (std::size_t t = 0; t < blocks; ++t) {
    std::vector<float> near;
    const std::size_t from = t >= 3 ? t - 3 : 0;
    const std::size_t to = std::min(t + 3, blocks - 1);
    for (std::size_t b = from; b <= to; ++b) {
      near.insert(near.end(), perBlock[b].begin(), perBlock[b].end());
    }
    model.blockGains.push_back(near.size() >= 50 ? upperMedianTimes(std::move(near), 1.3f) : model.gain);
  }
  return model;
}

EchoAttribution::EchoAttribution(std::span<const float> mic, std::span<const float> system) {
  const std::size_t n = std::min(mic.size(), system.size());
  m_mic.assign(mic.begin(), mic.begin() + static_cast<long>(n));
  m_micEnvelope = rmsEnvelope(m_mic);
  const auto systemEnvelope = rmsEnvelope(system.first(n));
  const auto [lag, correlation] = bestLag(m_micEnvelope, systemEnvelope);
  if (correlation >= kMinCorrelation) {
    m_model = EchoModel::fit(m_micEnvelope, systemEnvelope, lag, correlation);
  }
  if (m_model.gain > 0) {
    m_echoEnvelope = delayedPeaks(systemEnvelope, m_model.lag);
  }
}

float EchoAttribution::micLevel(long first, long end) const {
  if (m_model.gain > 0) {
    return residualLevel(first / kFrame, (end + kFrame - 1) / kFrame);
  }
  // Callers keep ranges inside the common length; clamp anyway so a stray
  // range can never read past the samples.
  const long count = static_cast<long>(m_mic.size());
  first = std::clamp(first, 0L, count);
  end = std::clamp(end, 0L, count);
  if (first >= end) {
    return 0;
  }
  return rms(
      std::span<const float>(m_mic).subspan(static_cast<std::size_t>(first), static_cast<std::size_t>(end - first)));
}

float EchoAttribution::residualLevel(long lo, long hi) const {
  const long count = static_cast<long>(m_micEnvelope.size());
  lo = std::clamp(lo, 0L, count);
  hi = std::min(hi, count);
  if (hi <= lo) {
    return 0;
  }
  double micEnergy = 0;
  double echoEnergy = 0;
  for (long k = lo; k < hi; ++k) {
    const double m = m_micEnvelope[static_cast<std::size_t>(k)];
    micEnergy += m * m;
    if (k < static_cast<long>(m_echoEnvelope.size())) {
      const auto block = static_cast<std::size_t>(k / kBlock);
      const float g = block < m_model.blockGains.size() ? m_model.blockGains[block] : m_model.gain;
      const double e = double(g) * double(m_echoEnvelope[static_cast<std::size_t>(k)]);
      echoEnergy += e * e;
    }
  }
  return static_cast<float>(std::sqrt(std::max(micEnergy - echoEnergy, 0.0) / double(hi - lo)));
}

}  // namespace brevio
