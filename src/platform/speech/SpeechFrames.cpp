#include "platform/speech/SpeechFrames.h"

#include "platform/speech/engine/WorkerPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace brevio {

namespace {

constexpr int kFft = 512;
constexpr int kBins = kFft / 2 + 1;
constexpr double kLowHz = 60;
constexpr double kHighHz = 7600;
// Flatness ignores the lowest bins, where hum and the window's own leakage
// would make every frame look tonal.
constexpr int kFlatnessFirstBin = 4;

double hzToMel(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double melToHz(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }

struct Tables {
  std::array<float, SpeechFrames::kWindow> window{};
  // For each band, its first bin and the triangle's weights from there.
  std::array<int, SpeechFrames::kBands> firstBin{};
  std::array<std::vector<float>, SpeechFrames::kBands> weights;
  std::array<std::complex<double>, kFft / 2> twiddles{};

  Tables() {
    for (int i = 0; i < SpeechFrames::kWindow; ++i)
      window[static_cast<std::size_t>(i)] =
          static_cast<float>(0.54 - 0.46 * std::cos(2 * M_PI * i / (SpeechFrames::kWindow - 1)));
    std::array<double, SpeechFrames::kBands + 2> edges{};
    const double low = hzToMel(kLowHz);
    const double high = hzToMel(kHighHz);
    for (std::size_t i = 0; i < edges.size(); ++i)
      edges[i] = melToHz(low + (high - low) * double(i) / double(SpeechFrames::kBands + 1)) * kFft /
                 SpeechFrames::kRate;
    for (int b = 0; b < SpeechFrames::kBands; ++b) {
      const auto bi = static_cast<std::size_t>(b);
      const double left = edges[bi], centre = edges[bi + 1], right = edges[bi + 2];
      const int first = static_cast<int>(std::ceil(left));
      const int last = std::min(kBins - 1, static_cast<int>(std::floor(right)));
      firstBin[bi] = first;
      for (int k = first; k <= last; ++k) {
        const double w = k <= centre ? (k - left) / std::max(centre - left, 1e-9)
                                     : (right - k) / std::max(right - centre, 1e-9);
        weights[bi].push_back(static_cast<float>(std::max(w, 0.0)));
      }
    }
    for (int k = 0; k < kFft / 2; ++k) twiddles[static_cast<std::size_t>(k)] = std::polar(1.0, -2 * M_PI * k / kFft);
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

void fft(std::array<std::complex<double>, kFft>& a) {
  for (int i = 1, j = 0; i < kFft; ++i) {
    int bit = kFft >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[static_cast<std::size_t>(i)], a[static_cast<std::size_t>(j)]);
  }
  const auto& tw = tables().twiddles;
  for (int len = 2; len <= kFft; len <<= 1) {
    const int step = kFft / len;
    for (int i = 0; i < kFft; i += len) {
      for (int k = 0; k < len / 2; ++k) {
        const auto w = tw[static_cast<std::size_t>(k * step)];
        auto& x = a[static_cast<std::size_t>(i + k)];
        auto& y = a[static_cast<std::size_t>(i + k + len / 2)];
        const auto t = w * y;
        y = x - t;
        x += t;
      }
    }
  }
}

}  // namespace

namespace {

struct CepstralBasis {
  std::array<std::array<double, SpeechFrames::kBands>, SpeechFrames::kBands> rows{};
  CepstralBasis() {
    constexpr int bands = SpeechFrames::kBands;
    for (int k = 0; k < bands; ++k)
      for (int b = 0; b < bands; ++b)
        rows[std::size_t(k)][std::size_t(b)] = std::sqrt(2.0 / bands) * std::cos(M_PI * k * (b + 0.5) / bands);
  }
};

}  // namespace

double melCepstrum(std::span<const float> bands, int k) {
  static const CepstralBasis basis;
  const auto& row = basis.rows[std::size_t(k)];
  double c = 0;
  for (std::size_t b = 0; b < row.size() && b < bands.size(); ++b) c += row[b] * bands[b];
  return c;
}

int SpeechFrames::frameAt(double seconds) const {
  const double frame = std::ceil(seconds / kSecondsPerFrame - 1e-9);
  return static_cast<int>(std::clamp(frame, 0.0, double(count)));
}

namespace {

// One frame's level, flatness and log-mel bands, into frame `f` of `out`.
void analyseFrame(std::span<const float> frame, std::size_t f, SpeechFrames& out) {
  const Tables& t = tables();
  std::array<std::complex<double>, kFft> buffer{};
  std::array<double, kBins> power{};
  double energy = 0;
  double mean = 0;
  for (float s : frame) mean += s;
  mean /= SpeechFrames::kWindow;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const double centred = frame[i] - mean;
    energy += centred * centred;
    buffer[i] = centred * t.window[i];
  }
  fft(buffer);
  for (std::size_t k = 0; k < kBins; ++k) power[k] = std::norm(buffer[k]);
  out.levelDb[f] = static_cast<float>(10.0 * std::log10(energy / SpeechFrames::kWindow + 1e-12));
  double logSum = 0, sum = 0;
  for (int k = kFlatnessFirstBin; k < kBins; ++k) {
    const double p = power[static_cast<std::size_t>(k)] + 1e-12;
    logSum += std::log(p);
    sum += p;
  }
  const int bins = kBins - kFlatnessFirstBin;
  out.flatness[f] = static_cast<float>(std::exp(logSum / bins) / (sum / bins));
  for (int b = 0; b < SpeechFrames::kBands; ++b) {
    const auto bi = static_cast<std::size_t>(b);
    double e = 0;
    for (std::size_t j = 0; j < t.weights[bi].size(); ++j)
      e += t.weights[bi][j] * power[static_cast<std::size_t>(t.firstBin[bi]) + j];
    out.logMel[f * SpeechFrames::kBands + bi] = static_cast<float>(std::log(e + 1e-10));
  }
}

// Frames per slice of the engine's threads: a few milliseconds of work, so
// that a half-minute window shares out over every core.
constexpr long kFramesPerSlice = 64;

}  // namespace

SpeechFrames analyseSpeech(std::span<const float> samples) {
  SpeechFrames out;
  const auto n = static_cast<long>(samples.size());
  if (n < SpeechFrames::kWindow) return out;
  out.count = static_cast<int>(1 + (n - SpeechFrames::kWindow) / SpeechFrames::kHop);
  out.logMel.resize(static_cast<std::size_t>(out.count) * SpeechFrames::kBands);
  out.levelDb.resize(static_cast<std::size_t>(out.count));
  out.flatness.resize(static_cast<std::size_t>(out.count));
  // Each frame is analysed on its own: the final pass measures the voice of
  // every window it decodes, which on one thread took as long as a fifth of
  // the pass.
  engine::parallelFor(out.count, kFramesPerSlice, [&](long begin, long end) {
    for (long f = begin; f < end; ++f)
      analyseFrame(samples.subspan(static_cast<std::size_t>(f) * SpeechFrames::kHop, SpeechFrames::kWindow),
                   static_cast<std::size_t>(f), out);
  });
  return out;
}

}  // namespace brevio
