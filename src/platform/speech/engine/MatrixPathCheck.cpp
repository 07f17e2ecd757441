#include "platform/speech/engine/MatrixPathCheck.h"

#include "platform/core/Log.h"
#include "platform/speech/engine/HalfFloats.h"
#include "platform/speech/engine/OneDnnProduct.h"
#include "platform/speech/engine/WorkerPool.h"

#include <oneapi/dnnl/dnnl.hpp>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace brevio::engine {

BREVIO_LOG_CATEGORY(lcMatrixPathCheck, "Recognizer")

namespace {

using Output = OneDnnProduct::Output;

// Relative to the sum of the magnitudes an output adds up. bf16: input and
// weight each rounded to bf16, within 2⁻⁹ of their value, so each term
// within 2⁻⁸ of its own; fp32: sums in another order, each addition within
// 2⁻²⁴. A fifth more for GELU's slope and the bias.
double toleranceFor(bool bf16, int in) {
  const double sums = in * std::ldexp(1.0, -24);
  return 1.2 * ((bf16 ? std::ldexp(1.0, -8) : 0.0) + sums) + 1e-6;
}

// A window's positions: the feed-forward layers' rows in an encoder pass.
constexpr int kWindowRows = 1500;

struct CheckProduct {
  int rows;
  int in;
  int out;
  TensorType weights;
  bool bias;
  Output output;
};

std::vector<CheckProduct> checkProducts(int in, int out) {
  const int wide = 4 * out;
  return {
      {1, in, out, TensorType::F32, true, Output::overwrite},       // a decoded token
      {7, in, out, TensorType::F16, false, Output::accumulate},     // a few tokens at once
      {48, in, out, TensorType::BF16, true, Output::overwrite},     // a short tiled product
      {kWindowRows, in, wide, TensorType::F16, true, Output::overwriteGelu},  // into the feed-forward layer
      {kWindowRows, wide, in, TensorType::BF16, true, Output::accumulate},    // out of it, onto the residual
      {300, in, out, TensorType::F32, false, Output::overwrite},
  };
}

std::mutex checksMutex;
std::map<std::tuple<MatrixPath, int, int>, bool> verdicts;
std::optional<MatrixPathRefusal> lastRefusal;
std::atomic<bool> spoiled{false};

// The same values on every run: a fixed generator's, in [0.25, 1). All of
// one sign, so that an output is as large as the magnitudes it adds up, and
// any term it misses or takes wrongly shows.
std::vector<float> fixedValues(size_t count, uint32_t seed) {
  std::vector<float> values(count);
  uint32_t state = seed * 2654435761u + 1u;
  for (float& value : values) {
    state = state * 1664525u + 1013904223u;
    value = 0.25f + 0.75f * static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
  }
  return values;
}

// Each row its own scale, other in every call, so that a tile that reads
// another row, or a row of an earlier call, is off by an eighth at least.
float rowScale(int row, int call) { return 0.5f + static_cast<float>((row * 5 + call * 3) % 8) / 8.0f; }

WeightMatrix weightsOf(TensorType type, const std::vector<float>& values) {
  if (type == TensorType::F32) return WeightMatrix(Weights(values.begin(), values.end()));
  HalfWeights halves(values.size());
  for (size_t i = 0; i < values.size(); ++i)
    halves[i] = type == TensorType::BF16 ? static_cast<uint16_t>(std::bit_cast<uint32_t>(values[i]) >> 16)
                                         : floatToHalf(values[i]);
  return WeightMatrix(type, std::move(halves));
}

double geluOf(double x) { return 0.5 * x * (1.0 + std::erf(x / std::sqrt(2.0))); }

// The check product furthest from exact, for its tolerance.
struct Verdict {
  double difference = 0;
  double tolerance = 1;
  CheckProduct product{};
  int threads = 0;
};

// The rows and columns compared: every tile has some (a tiled product's
// tiles are 16 rows high and bands 64 columns wide at the least), and the
// last of each.
constexpr int kComparedStep = 16;
bool compared(int index, int count) { return index % kComparedStep == 0 || index == count - 1; }

// One check product with the exact sums of its compared outputs, before
// each row's scale and the bias.
struct Exact {
  std::vector<float> x;
  std::vector<double> sums;  // compared rows × compared columns
};

Exact exactOf(const CheckProduct& c, const std::vector<float>& weights) {
  Exact exact{fixedValues(static_cast<size_t>(c.rows) * c.in, 7), {}};
  for (int r = 0; r < c.rows; ++r) {
    if (!compared(r, c.rows)) continue;
    const float* a = exact.x.data() + static_cast<size_t>(r) * c.in;
    for (int column = 0; column < c.out; ++column) {
      if (!compared(column, c.out)) continue;
      const float* w = weights.data() + static_cast<size_t>(column) * c.in;
      double sum = 0;
      for (int k = 0; k < c.in; ++k) sum += static_cast<double>(a[k]) * w[k];
      exact.sums.push_back(sum);
    }
  }
  return exact;
}

// The largest relative difference of one call's outputs from exact sums.
// Each row is scaled for the call: the scales are eighths, so the exact
// sums scale with them to within a float's rounding of each input.
double differenceOf(const CheckProduct& c, const OneDnnProduct& product, const Exact& exact,
                    const std::vector<float>& bias, int call) {
  std::vector<float> x = exact.x;
  for (int r = 0; r < c.rows; ++r)
    for (int k = 0; k < c.in; ++k) x[static_cast<size_t>(r) * c.in + k] *= rowScale(r, call);
  const std::vector<float> before = fixedValues(static_cast<size_t>(c.rows) * c.out, 99 + static_cast<uint32_t>(call));
  std::vector<float> ours = c.output == Output::accumulate ? before
                                                           : std::vector<float>(before.size(), std::nanf(""));
  product.multiply(x.data(), c.in, c.rows, ours.data(), c.output);
  if (spoiled.load(std::memory_order_relaxed))
    for (float& value : ours) value = -value;
  double worst = 0;
  size_t next = 0;
  for (int r = 0; r < c.rows; ++r) {
    if (!compared(r, c.rows)) continue;
    for (int column = 0; column < c.out; ++column) {
      if (!compared(column, c.out)) continue;
      double sum = rowScale(r, call) * exact.sums[next++] + (c.bias ? bias[static_cast<size_t>(column)] : 0.0);
      const size_t at = static_cast<size_t>(r) * c.out + column;
      double magnitude = sum;
      double expected = sum;
      if (c.output == Output::overwriteGelu) expected = geluOf(sum);
      if (c.output == Output::accumulate) {
        expected += before[at];
        magnitude += before[at];
      }
      const double apart = std::abs(static_cast<double>(ours[at]) - expected) / magnitude;
      // A NaN counts as the largest difference there is.
      if (std::isnan(apart)) return std::numeric_limits<double>::infinity();
      worst = std::max(worst, apart);
    }
  }
  return worst;
}

// The worst of every check product on every thread count, each made once.
Verdict verdictOf(MatrixPath path, int in, int out) {
  std::vector<int> threadCounts{1, 2, std::max(1, passThreads())};
  std::sort(threadCounts.begin(), threadCounts.end());
  threadCounts.erase(std::unique(threadCounts.begin(), threadCounts.end()), threadCounts.end());
  Verdict verdict;
  uint32_t seed = 1;
  int call = 0;
  for (const CheckProduct& c : checkProducts(in, out)) {
    std::vector<float> weights = fixedValues(static_cast<size_t>(c.in) * c.out, ++seed);
    for (int column = 0; column < c.out; ++column)
      for (int k = 0; k < c.in; ++k) weights[static_cast<size_t>(column) * c.in + k] *= rowScale(column, 0);
    const WeightMatrix weight = weightsOf(c.weights, weights);
    // What the product counts the weights as: their published values.
    std::vector<float> counted(weight.size());
    weight.widen(0, counted.size(), counted.data());
    const Exact exact = exactOf(c, counted);
    const std::vector<float> bias = c.bias ? fixedValues(static_cast<size_t>(c.out), ++seed) : std::vector<float>{};
    const OneDnnProduct product(weight, c.in, c.out, Weights(bias.begin(), bias.end()), isBf16(path), c.rows);
    const double tolerance = toleranceFor(isBf16(path), c.in);
    for (const int threads : threadCounts) {
      const SpreadJobs spread(threads);
      const double difference = differenceOf(c, product, exact, bias, ++call);
      if (verdict.threads == 0 || difference / tolerance > verdict.difference / verdict.tolerance)
        verdict = Verdict{difference, tolerance, c, threads};
    }
  }
  return verdict;
}

void warnOfRefusal(const MatrixPathRefusal& refusal) {
  qCWarning(lcMatrixPathCheck).noquote()
      << QStringLiteral("matrix products on %1 refused: a %2-row %3 × %4 check product on %5 threads differed from "
                        "the exact one by %6 (at most %7 allowed); speech runs on %8")
             .arg(matrixPathName(refusal.refused))
             .arg(refusal.rows)
             .arg(refusal.productIn)
             .arg(refusal.productOut)
             .arg(refusal.threads)
             .arg(refusal.difference, 0, 'g', 3)
             .arg(refusal.tolerance, 0, 'g', 3)
             .arg(matrixPathName(fp32MatrixPath()));
}

}  // namespace

MatrixPath checkedMatrixPath(MatrixPath wanted, int in, int out) {
  if (wanted == fp32MatrixPath() || in <= 0 || out <= 0) return wanted;
  const std::lock_guard lock(checksMutex);
  const auto key = std::tuple{wanted, in, out};
  if (const auto known = verdicts.find(key); known != verdicts.end()) return known->second ? wanted : fp32MatrixPath();
  MatrixPathRefusal refusal{wanted, in, out};
  refusal.difference = std::numeric_limits<double>::infinity();
  try {
    const Verdict verdict = verdictOf(wanted, in, out);
    refusal.rows = verdict.product.rows;
    refusal.productIn = verdict.product.in;
    refusal.productOut = verdict.product.out;
    refusal.threads = verdict.threads;
    refusal.difference = verdict.difference;
    refusal.tolerance = verdict.tolerance;
  } catch (const dnnl::error& error) {
    qCWarning(lcMatrixPathCheck).noquote() << QStringLiteral("oneDNN refused the check product: %1").arg(QLatin1String(error.what()));
    refusal.tolerance = toleranceFor(isBf16(wanted), in);
  }
  const bool agrees = refusal.difference <= refusal.tolerance;
  verdicts[key] = agrees;
  if (agrees) return wanted;
  lastRefusal = refusal;
  warnOfRefusal(*lastRefusal);
  return fp32MatrixPath();
}

std::optional<MatrixPathRefusal> matrixPathRefusal() {
  const std::lock_guard lock(checksMutex);
  return lastRefusal;
}

void spoilMatrixPathChecksForTesting(bool spoil) {
  const std::lock_guard lock(checksMutex);
  spoiled.store(spoil, std::memory_order_relaxed);
  verdicts.clear();
  lastRefusal.reset();
}

}  // namespace brevio::engine
