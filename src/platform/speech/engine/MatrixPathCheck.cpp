#include "platform/speech/engine/MatrixPathCheck.h"

#include "platform/core/Log.h"
#include "platform/speech/engine/OneDnnProduct.h"

#include <oneapi/dnnl/dnnl.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace brevio::engine {

BREVIO_LOG_CATEGORY(lcMatrixPathCheck, "Recognizer")

namespace {

// bf16 inputs and weights with fp32 sums stay within a few thousandths of
// fp32 on products of this kind; a path that multiplies the wrong rows or
// stale values is off by the values themselves.
constexpr double kBf16Tolerance = 3e-2;
// fp32 products differ only in the order they add in.
constexpr double kFp32Tolerance = 1e-4;
// A decoded token's rows and a tiled encoder product's.
constexpr int kRowCounts[] = {1, 48};

std::mutex checksMutex;
std::map<std::tuple<MatrixPath, int, int>, bool> verdicts;
std::optional<MatrixPathRefusal> lastRefusal;
std::atomic<bool> spoiled{false};

// The same values on every run: a fixed generator's, in [-1, 1).
std::vector<float> fixedValues(size_t count, uint32_t seed) {
  std::vector<float> values(count);
  uint32_t state = seed;
  for (float& value : values) {
    state = state * 1664525u + 1013904223u;
    value = static_cast<float>(state >> 8) / static_cast<float>(1u << 23) - 1.0f;
  }
  return values;
}

// The largest relative difference of the path's products from fp32 sums.
double differenceFromFp32(MatrixPath path, int in, int out) {
  const std::vector<float> weightValues = fixedValues(static_cast<size_t>(in) * out, 1);
  const WeightMatrix weight(Weights(weightValues.begin(), weightValues.end()));
  double difference = 0;
  for (const int rows : kRowCounts) {
    const std::vector<float> x = fixedValues(static_cast<size_t>(rows) * in, 2 + static_cast<uint32_t>(rows));
    const OneDnnProduct product(weight, in, out, {}, isBf16(path), rows);
    std::vector<float> ours(static_cast<size_t>(rows) * out);
    product.multiply(x.data(), in, rows, ours.data(), OneDnnProduct::Output::overwrite);
    if (spoiled.load(std::memory_order_relaxed))
      for (float& value : ours) value = -value;
    double largest = 0;
    double worst = 0;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < out; ++c) {
        float sum = 0;
        const float* a = x.data() + static_cast<size_t>(r) * in;
        const float* w = weightValues.data() + static_cast<size_t>(c) * in;
        for (int k = 0; k < in; ++k) sum += a[k] * w[k];
        largest = std::max(largest, std::abs(static_cast<double>(sum)));
        const double apart = std::abs(static_cast<double>(ours[static_cast<size_t>(r) * out + c]) - sum);
        // A NaN counts as the largest difference there is.
        worst = std::isnan(apart) ? std::numeric_limits<double>::infinity() : std::max(worst, apart);
      }
    difference = std::max(difference, worst / std::max(largest, 1e-30));
  }
  return difference;
}

void warnOfRefusal(const MatrixPathRefusal& refusal) {
  qCWarning(lcMatrixPathCheck).noquote()
      << QStringLiteral("matrix products on %1 refused: a %2 × %3 check product differed from fp32 by %4 (at most %5 "
                        "allowed); speech runs on %6")
             .arg(matrixPathName(refusal.refused))
             .arg(refusal.in)
             .arg(refusal.out)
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
  const double tolerance = isBf16(wanted) ? kBf16Tolerance : kFp32Tolerance;
  double difference = std::numeric_limits<double>::infinity();
  try {
    difference = differenceFromFp32(wanted, in, out);
  } catch (const dnnl::error& error) {
    qCWarning(lcMatrixPathCheck).noquote() << QStringLiteral("oneDNN refused the check product: %1").arg(QLatin1String(error.what()));
  }
  const bool agrees = difference <= tolerance;
  verdicts[key] = agrees;
  if (agrees) return wanted;
  lastRefusal = MatrixPathRefusal{wanted, in, out, difference, tolerance};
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
