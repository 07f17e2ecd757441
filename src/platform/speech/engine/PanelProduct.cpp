#include "platform/speech/engine/PanelProduct.h"

#include "platform/speech/engine/Blocks.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>

namespace brevio::engine {

namespace {

constexpr int kPanel = kPanelColumns;
// Rows of one call of the kernel: its 6 × 16 sums are twelve of the
// sixteen vector registers, the panel's two vectors and a row's broadcast
// input the rest.
constexpr int kKernelRows = 6;
// A product runs over at most this many inputs at a time, and over this
// many rows for each panel: a panel's 16-bit weights for that depth
// (40 KB) and the rows' inputs (240 KB) stay within a core's own cache
// while every panel of the tile passes over those rows. Measured on an
// encoder's products (1280 and 5120 inputs), these ran fastest.
constexpr int kDepthBlock = 1280;
constexpr int kRowBlock = 48;

// How a panel's values are stored.
enum class Stored { f32, f16, bf16 };

template <Stored S>
struct ValueOf {
  using Type = uint16_t;
};
template <>
struct ValueOf<Stored::f32> {
  using Type = float;
};

// Eight values of a panel's row as f32.
template <Stored S>
__attribute__((target("avx2,f16c,fma"))) inline __m256 load8(const typename ValueOf<S>::Type* values) {
  if constexpr (S == Stored::f32) {
    return _mm256_loadu_ps(values);
  } else {
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
    if constexpr (S == Stored::bf16)
      return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(bits), 16));
    else
      return _mm256_cvtph_ps(bits);
  }
}

// c[r·ldc + j] (+)= Σₖ a[r·lda + k] · panel[k·inputStride + j] for r < R, j < 16.
template <Stored S, int R>
__attribute__((target("avx2,f16c,fma"))) void panelKernel(const float* a, int lda, const typename ValueOf<S>::Type* panel,
                                                         size_t inputStride, int depth, float* c, int ldc,
                                                         bool accumulate) {
  __m256 low[R], high[R];
#pragma GCC unroll 6
  for (int r = 0; r < R; ++r) {
    low[r] = accumulate ? _mm256_loadu_ps(c + r * ldc) : _mm256_setzero_ps();
    high[r] = accumulate ? _mm256_loadu_ps(c + r * ldc + 8) : _mm256_setzero_ps();
  }
  for (int k = 0; k < depth; ++k) {
    const auto* values = panel + k * inputStride;
    const __m256 w0 = load8<S>(values);
    const __m256 w1 = load8<S>(values + 8);
#pragma GCC unroll 6
    for (int r = 0; r < R; ++r) {
      const __m256 input = _mm256_broadcast_ss(a + static_cast<size_t>(r) * lda + k);
      low[r] = _mm256_fmadd_ps(input, w0, low[r]);
      high[r] = _mm256_fmadd_ps(input, w1, high[r]);
    }
  }
#pragma GCC unroll 6
  for (int r = 0; r < R; ++r) {
    _mm256_storeu_ps(c + r * ldc, low[r]);
    _mm256_storeu_ps(c + r * ldc + 8, high[r]);
  }
}

template <Stored S>
void panelKernelOf(int rows, const float* a, int lda, const typename ValueOf<S>::Type* panel, size_t inputStride,
                   int depth, float* c, int ldc, bool accumulate) {
  switch (rows) {
    case 6: return panelKernel<S, 6>(a, lda, panel, inputStride, depth, c, ldc, accumulate);
    case 5: return panelKernel<S, 5>(a, lda, panel, inputStride, depth, c, ldc, accumulate);
    case 4: return panelKernel<S, 4>(a, lda, panel, inputStride, depth, c, ldc, accumulate);
    case 3: return panelKernel<S, 3>(a, lda, panel, inputStride, depth, c, ldc, accumulate);
    case 2: return panelKernel<S, 2>(a, lda, panel, inputStride, depth, c, ldc, accumulate);
    default: return panelKernel<S, 1>(a, lda, panel, inputStride, depth, c, ldc, accumulate);
  }
}

// The kernel over a panel of which only `columns` < 16 are asked for:
// through sums of a whole panel, of which those columns are kept.
template <Stored S>
void partPanelKernel(int rows, const float* a, int lda, const typename ValueOf<S>::Type* panel, size_t inputStride,
                     int depth, float* c, int ldc, bool accumulate, int columns) {
  float sums[kKernelRows * kPanel] = {};
  for (int r = 0; r < rows && accumulate; ++r) std::copy_n(c + static_cast<size_t>(r) * ldc, columns, sums + r * kPanel);
  panelKernelOf<S>(rows, a, lda, panel, inputStride, depth, sums, kPanel, accumulate);
  for (int r = 0; r < rows; ++r) std::copy_n(sums + r * kPanel, columns, c + static_cast<size_t>(r) * ldc);
}

template <Stored S>
void multiplyAll(const float* x, int xStride, int rows, int depth, Panels<typename ValueOf<S>::Type> b, int column0,
                 int column1, float* out, int outStride, bool accumulate) {
  const int depthParts = ceilDiv(depth, kDepthBlock);
  for (int part = 0; part < depthParts; ++part) {
    const int k0 = static_cast<int>(static_cast<long>(depth) * part / depthParts);
    const int k1 = static_cast<int>(static_cast<long>(depth) * (part + 1) / depthParts);
    const bool onto = accumulate || part > 0;
    for (int m0 = 0; m0 < rows; m0 += kRowBlock) {
      const int m1 = std::min(rows, m0 + kRowBlock);
      for (int p = column0 / kPanel; p * kPanel < column1; ++p) {
        const auto* panel = b.data + p * b.panelStride + k0 * b.inputStride;
        const int columns = std::min(kPanel, column1 - p * kPanel);
        for (int r = m0; r < m1; r += kKernelRows) {
          const int height = std::min(kKernelRows, m1 - r);
          const float* a = x + static_cast<size_t>(r) * xStride + k0;
          float* c = out + static_cast<size_t>(r) * outStride + p * kPanel;
          if (columns == kPanel)
            panelKernelOf<S>(height, a, xStride, panel, b.inputStride, k1 - k0, c, outStride, onto);
          else
            partPanelKernel<S>(height, a, xStride, panel, b.inputStride, k1 - k0, c, outStride, onto, columns);
        }
      }
    }
  }
}

}  // namespace

namespace {

std::atomic<bool> panelProductsTaken{false};

}  // namespace

bool canRunPanelProducts() {
  static const bool can =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("f16c") && __builtin_cpu_supports("fma");
  return can;
}

bool runsPanelProducts() {
  static const bool chosen = canRunPanelProducts() && !__builtin_cpu_supports("avx512f");
  return chosen || (panelProductsTaken.load(std::memory_order_relaxed) && canRunPanelProducts());
}

void takePanelProductsForTesting(bool take) { panelProductsTaken.store(take, std::memory_order_relaxed); }

void multiplyPanels(const float* x, int xStride, int rows, int depth, Panels<float> b, int column0, int column1,
                    float* out, int outStride, bool accumulate) {
  multiplyAll<Stored::f32>(x, xStride, rows, depth, b, column0, column1, out, outStride, accumulate);
}

void multiplyPanels(const float* x, int xStride, int rows, int depth, TensorType type, Panels<uint16_t> b, int column0,
                    int column1, float* out, int outStride, bool accumulate) {
  if (type == TensorType::BF16)
    multiplyAll<Stored::bf16>(x, xStride, rows, depth, b, column0, column1, out, outStride, accumulate);
  else
    multiplyAll<Stored::f16>(x, xStride, rows, depth, b, column0, column1, out, outStride, accumulate);
}

size_t panelledSize(int count, int width) { return static_cast<size_t>(ceilDiv(count, kPanel)) * width * kPanel; }

void rowsAsPanels(const float* rows, int count, int width, size_t stride, float scale, float* panels) {
  std::fill_n(panels, panelledSize(count, width), 0.0f);
  for (int r = 0; r < count; ++r) {
    const float* row = rows + static_cast<size_t>(r) * stride;
    float* column = panels + static_cast<size_t>(r / kPanel) * width * kPanel + r % kPanel;
    for (int k = 0; k < width; ++k) column[static_cast<size_t>(k) * kPanel] = row[k] * scale;
  }
}

}  // namespace brevio::engine
