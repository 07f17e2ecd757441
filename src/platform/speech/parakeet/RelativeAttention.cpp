#include "platform/speech/parakeet/RelativeAttention.h"

#include "platform/speech/parakeet/Activations.h"

#include "platform/speech/engine/TransformerKernels.h"
#include "platform/speech/engine/WorkerPool.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>

namespace brevio::parakeet {

namespace {

// Queries per task: their scores over a minute of frames stay in a core's
// own cache through the softmax and the product with the values.
constexpr int kQueryBlock = 64;

}  // namespace

std::vector<float> relativePositions(int frames, int width) {
  const int count = 2 * frames - 1;
  std::vector<float> table(static_cast<size_t>(count) * width);
  for (int m = 0; m < count; ++m) {
    const double position = frames - 1 - m;
    float* row = table.data() + static_cast<size_t>(m) * width;
    for (int i = 0; i < width / 2; ++i) {
      const double angle = position * std::exp(-(2.0 * i) * std::log(10000.0) / width);
      row[2 * i] = static_cast<float>(std::sin(angle));
      row[2 * i + 1] = static_cast<float>(std::cos(angle));
    }
  }
  return table;
}

void relativeSelfAttention(const float* queryKeyValue, const float* positions, const float* biasU,
                           const float* biasV, int frames, int heads, int headWidth, float* out) {
  engine::keepBlasOnCallingThread();
  const int width = heads * headWidth;
  const int stride = 3 * width;
  const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
  const int blocks = (frames + kQueryBlock - 1) / kQueryBlock;
  engine::parallelSlices(static_cast<long>(heads) * blocks, 1, [&](long begin, long end) {
    thread_local std::vector<float> withU, withV, scores, byPosition;
    for (long task = begin; task < end; ++task) {
      const int h = static_cast<int>(task / blocks);
      const int first = static_cast<int>(task % blocks) * kQueryBlock;
      const int count = std::min(frames, first + kQueryBlock) - first;
      withU.resize(static_cast<size_t>(count) * headWidth);
      withV.resize(withU.size());
      for (int r = 0; r < count; ++r) {
        const float* q = queryKeyValue + static_cast<size_t>(first + r) * stride + h * headWidth;
        for (int c = 0; c < headWidth; ++c) {
          withU[static_cast<size_t>(r) * headWidth + c] = q[c] + biasU[h * headWidth + c];
          withV[static_cast<size_t>(r) * headWidth + c] = q[c] + biasV[h * headWidth + c];
        }
      }
      const float* keys = queryKeyValue + width + h * headWidth;
      const float* values = queryKeyValue + 2 * width + h * headWidth;
      scores.resize(static_cast<size_t>(count) * frames);
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, count, frames, headWidth, scale, withU.data(), headWidth,
                  keys, stride, 0.0f, scores.data(), frames);
      // Query i reads position rows frames−1−i … 2·frames−2−i; the block's
      // queries together read `span` rows from `lowest`.
      const int lowest = frames - first - count;
      const int span = frames + count - 1;
      byPosition.resize(static_cast<size_t>(count) * span);
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, count, span, headWidth, scale, withV.data(), headWidth,
                  positions + static_cast<size_t>(lowest) * width + h * headWidth, width, 0.0f, byPosition.data(),
                  span);
      for (int r = 0; r < count; ++r) {
        float* row = scores.data() + static_cast<size_t>(r) * frames;
        const float* shifted = byPosition.data() + static_cast<size_t>(r) * span + (count - 1 - r);
        for (int j = 0; j < frames; ++j) row[j] += shifted[j];
        softmaxInPlace(row, frames);
      }
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, count, headWidth, frames, 1.0f, scores.data(), frames,
                  values, stride, 0.0f, out + static_cast<size_t>(first) * width + h * headWidth, width);
    }
  });
}

}  // namespace brevio::parakeet
